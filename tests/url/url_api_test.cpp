// The project's own cases beside the web platform's data: form_pairs, origins and their equality, the
// accessors of ParsedUrl and the names of parse errors. Tables of named cases.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/url/url.hpp"

namespace {

namespace url = pomelark::url;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Parses or adds a test failure naming the input and the parse error. On failure it still returns
// a ParsedUrl, the parse of "invalid:", so a table loop can keep going and report its other cases.
url::ParsedUrl must_parse(std::string_view input) {
  auto parsed = url::parse_absolute_url(input);
  // The error's name is only read when parsing failed, so `error()` is never called on a result
  // that holds a value.
  EXPECT_TRUE(parsed.has_value()) << input << ": " << (parsed ? "" : parsed.error().name);
  return parsed ? std::move(*parsed) : *url::parse_absolute_url("invalid:");
}

// `query` is the text after '?', without the '?' itself. `expected` lists the pairs in the order
// form_pairs must give them.
struct FormCase {
  const char* name;
  std::string_view query;
  Pairs expected;
};

// The rows cover the steps form_pairs must take, in order: split on '&' and drop empty pieces,
// split each piece at its first '=', turn '+' into a space, then percent-decode and read the
// result as UTF-8. Because '+' is handled before decoding, "%2B" stays a plus. For example,
// "&&a=1&&b=2&" splits into "", "", "a=1", "", "b=2", "", and only the two non-empty pieces become
// pairs.
const FormCase form_cases[] = {
    {"empty query", "", {}},
    {"one pair", "a=b", {{"a", "b"}}},
    {"no equals sign: empty value", "a", {{"a", ""}}},
    {"empty name", "=v", {{"", "v"}}},
    {"empty pieces skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
    {"split at the first equals sign", "a=b=c", {{"a", "b=c"}}},
    {"plus is a space", "q=a+b+", {{"q", "a b "}}},
    {"percent-decoded", "n%20m=%41%42", {{"n m", "AB"}}},
    {"encoded plus stays a plus", "x=%2B", {{"x", "+"}}},
    {"invalid percent sequences stay", "x=%zz%4", {{"x", "%zz%4"}}},
    {"UTF-8 decoded", "x=%C3%A9", {{"x", "\xC3\xA9"}}},
    {"invalid UTF-8 to U+FFFD", "x=%FF", {{"x", "\xEF\xBF\xBD"}}},
    {"truncated UTF-8 is one U+FFFD", "x=%E2%82y", {{"x", "\xEF\xBF\xBDy"}}},
    {"duplicates kept in order", "code=1&state=s&code=2", {{"code", "1"}, {"state", "s"}, {"code", "2"}}},
    {"sign-in code", "code=abc_DEF-123", {{"code", "abc_DEF-123"}}},
    {"ampersand encoded in a value", "a=%26&b", {{"a", "&"}, {"b", ""}}},
};

// EXPECT rather than ASSERT, so every failing row is reported with its name.
TEST(FormPairs, Table) {
  for (const FormCase& test : form_cases) {
    EXPECT_EQ(url::form_pairs(test.query), test.expected) << test.name;
  }
}

// `a` and `b` are absolute URLs that must parse. `equal` is what origin_of(a) == origin_of(b) must
// give.
struct OriginEqualityCase {
  const char* name;
  std::string_view a;
  std::string_view b;
  bool equal;
};

// Tuple origins compare scheme, host as the parser wrote it and port after the default is folded;
// path, query, fragment and credentials do not count. IPv4 hosts compare by value: in "0x7f.1",
// 0x7f is 127 and the last part 1 fills the remaining three bytes, giving 127.0.0.1. The "data is
// opaque" row has identical texts and still expects false, because each origin_of call gives its
// own opaque origin.
const OriginEqualityCase origin_equality_cases[] = {
    {"same origin, other path, query and fragment", "https://example.com/a", "https://example.com/b?x#y",
     true},
    {"default port folded", "https://example.com:443/", "https://example.com/", true},
    {"other port", "https://example.com:8443/", "https://example.com/", false},
    {"other scheme", "http://example.com/", "https://example.com/", false},
    {"ws is not http", "ws://example.com/", "http://example.com/", false},
    {"host case folded by the parser", "https://EXAMPLE.com/", "https://example.com/", true},
    {"other host", "https://a.example.com/", "https://example.com/", false},
    {"domain byte for byte: trailing dot differs", "https://example.com./", "https://example.com/", false},
    {"credentials do not count", "https://user:pw@example.com/", "https://example.com/", true},
    {"IDN equals its punycode",
     "https://b\xC3\xBC"
     "cher.de/",
     "https://xn--bcher-kva.de/", true},
    {"IPv4 by value", "http://127.0.0.1/", "http://0x7f.1/", true},
    {"IPv4 by value, octal", "http://0177.0.0.01/", "http://127.0.0.1/", true},
    {"other IPv4", "http://127.0.0.2/", "http://127.0.0.1/", false},
    {"IPv6 by value", "http://[::1]/", "http://[0:0:0:0:0:0:0:1]/", true},
    {"IPv6 with embedded IPv4", "http://[::ffff:127.0.0.1]/", "http://[::FFFF:7f00:0001]/", true},
    {"IPv6 is not IPv4", "http://[::7f00:1]/", "http://127.0.0.1/", false},
    {"blob takes the https origin inside", "blob:https://example.com/0b1c", "https://example.com/", true},
    {"blob with a port", "blob:http://example.com:81/x", "http://example.com:81/", true},
    {"blob of file is opaque", "blob:file:///x", "file:///x", false},
    {"data is opaque", "data:text/plain,x", "data:text/plain,x", false},
    {"file is opaque", "file:///a", "file:///a", false},
    {"opaque never equals a tuple", "about:blank", "https://example.com/", false},
};

// Each pair is checked in both orders, so an operator== that depends on which side is opaque or
// which side is the tuple is caught.
TEST(OriginEquality, Table) {
  for (const OriginEqualityCase& test : origin_equality_cases) {
    const url::UrlOrigin a = url::origin_of(must_parse(test.a));
    const url::UrlOrigin b = url::origin_of(must_parse(test.b));
    EXPECT_EQ(a == b, test.equal) << test.name;
    EXPECT_EQ(b == a, test.equal) << test.name << " (reversed)";
  }
}

// An opaque origin equals only itself and its copies. A second origin_of on the same parsed URL,
// or a fresh make_opaque, is a different origin.
TEST(OriginEquality, OpaqueOriginEqualsOnlyItsCopies) {
  const url::ParsedUrl data = must_parse("data:,x");
  const url::UrlOrigin first = url::origin_of(data);
  // Copies are the point here.
  const url::UrlOrigin copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(first.is_opaque());
  EXPECT_EQ(first, first);
  EXPECT_EQ(first, copy);
  EXPECT_NE(first, url::origin_of(data));
  EXPECT_NE(first, url::UrlOrigin::make_opaque());
}

// The origin keeps the lowercased host and a non-default port, and leaves the username out.
TEST(OriginEquality, TupleParts) {
  const url::UrlOrigin origin = url::origin_of(must_parse("https://user@Example.com:8443/x"));
  EXPECT_FALSE(origin.is_opaque());
  EXPECT_EQ(origin.scheme(), "https");
  EXPECT_EQ(origin.host(), "example.com");
  EXPECT_EQ(origin.host_kind(), url::HostKind::domain);
  EXPECT_EQ(origin.port(), std::optional<std::uint16_t>(8443));
  // Port 443 is the https default, so make_tuple stores no port. The origin then equals one taken
  // from a URL written without a port.
  const url::UrlOrigin folded =
      url::UrlOrigin::make_tuple("https", "example.com", url::HostKind::domain, 443);
  EXPECT_EQ(folded.port(), std::nullopt);
  EXPECT_EQ(folded, url::origin_of(must_parse("https://example.com")));
}

// `input` is an absolute URL. `text` is what origin_text must give for its origin.
struct OriginTextCase {
  std::string_view input;
  std::string_view text;
};

const OriginTextCase origin_text_cases[] = {
    {"https://app.pomelark.example/", "https://app.pomelark.example"},
    {"https://example.com:443/x", "https://example.com"},
    {"https://example.com:444/x", "https://example.com:444"},
    {"ftp://example.com:21/", "ftp://example.com"},
    {"http://[::1]:8080/", "http://[::1]:8080"},
    {"http://0x7f.1/", "http://127.0.0.1"},
    {"https://b\xC3\xBC"
     "cher.de/",
     "https://xn--bcher-kva.de"},
    {"blob:http://a.example:81/x", "http://a.example:81"},
    {"data:,x", "null"},
    {"file:///x", "null"},
    {"sc://host/", "null"},
};

// The input stands in for the failure message, since this table has no names.
TEST(OriginText, Table) {
  for (const OriginTextCase& test : origin_text_cases) {
    EXPECT_EQ(url::origin_text(url::origin_of(must_parse(test.input))), test.text) << test.input;
  }
}

// One row per URL. With no base, `input` is parsed as absolute; otherwise it is resolved against
// the parsed base. Every later field is what the matching accessor must return.
struct PartsCase {  // NOLINT(clang-analyzer-optin.performance.Padding): fields in the order of the URL
  const char* name;
  std::string_view base;  // empty: no base
  std::string_view input;
  std::string_view href;
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::string_view host;
  url::HostKind host_kind;
  std::optional<std::uint16_t> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
  bool opaque_path;
};

using K = url::HostKind;
// Shorthand for rows whose port, query or fragment is absent, as opposed to present and empty.
constexpr auto none = std::nullopt;

// In "every part", the scheme and host are lowercased and "/a/../b" collapses to "/b". In
// "sc:/..//x" there is no host, so the path "//x" is written after "/." to keep the href from
// reading as an authority. A drive letter written "C|" becomes "C:". An opaque host such as
// "H%41st" keeps its case and its percent sequence.
const PartsCase parts_cases[] = {
    {"site gets the root path", "", "https://app.pomelark.example", "https://app.pomelark.example/", "https",
     "", "", "app.pomelark.example", K::domain, none, "/", none, none, false},
    {"every part", "", "HTTP://u:p@H.example:8080/a/../b?c=d#e", "http://u:p@h.example:8080/b?c=d#e", "http",
     "u", "p", "h.example", K::domain, 8080, "/b", "c=d", "e", false},
    {"password only", "", "http://:p@h.example/", "http://:p@h.example/", "http", "", "p", "h.example",
     K::domain, none, "/", none, none, false},
    {"default port dropped", "", "https://h.example:443/", "https://h.example/", "https", "", "", "h.example",
     K::domain, none, "/", none, none, false},
    {"empty query and fragment", "", "https://h.example/?#", "https://h.example/?#", "https", "", "",
     "h.example", K::domain, none, "/", "", "", false},
    {"IPv4 in hexadecimal", "", "http://0x7f.1:80/", "http://127.0.0.1/", "http", "", "", "127.0.0.1",
     K::ipv4, none, "/", none, none, false},
    {"IPv6 compressed", "", "http://[0:0::1]:81", "http://[::1]:81/", "http", "", "", "[::1]", K::ipv6, 81,
     "/", none, none, false},
    {"opaque host", "", "sc://H%41st:7/p", "sc://H%41st:7/p", "sc", "", "", "H%41st", K::opaque, 7, "/p",
     none, none, false},
    {"empty host of a file URL", "", "file:///C|/x", "file:///C:/x", "file", "", "", "", K::empty, none,
     "/C:/x", none, none, false},
    {"no host, path starting with an empty segment", "", "sc:/..//x", "sc:/.//x", "sc", "", "", "", K::none,
     none, "//x", none, none, false},
    {"opaque path", "", "mailto:a@b.example?subject=x", "mailto:a@b.example?subject=x", "mailto", "", "", "",
     K::none, none, "a@b.example", "subject=x", none, true},
    {"resolve an absolute path", "https://app.pomelark.example/", "/desktop/done",
     "https://app.pomelark.example/desktop/done", "https", "", "", "app.pomelark.example", K::domain, none,
     "/desktop/done", none, none, false},
    {"resolve with dot segments", "https://h.example/a/b/c?q#f", "../d/./e", "https://h.example/a/d/e",
     "https", "", "", "h.example", K::domain, none, "/a/d/e", none, none, false},
    {"resolve a fragment only", "https://h.example/a?q#f", "#g", "https://h.example/a?q#g", "https", "", "",
     "h.example", K::domain, none, "/a", "q", "g", false},
    {"resolve against a base with no host", "sc:/.//a/b", "c", "sc:/.//a/c", "sc", "", "", "", K::none, none,
     "//a/c", none, none, false},
    {"callback request", "", "http://127.0.0.1/callback?code=xyz", "http://127.0.0.1/callback?code=xyz",
     "http", "", "", "127.0.0.1", K::ipv4, none, "/callback", "code=xyz", none, false},
    {"encoded dot segments", "", "http://h.example/a/%2e%2E/b/%2e", "http://h.example/b/", "http", "", "",
     "h.example", K::domain, none, "/b/", none, none, false},
    {"ill-formed UTF-8 is U+FFFD", "", "https://h.example/\xFF?\xC3", "https://h.example/%EF%BF%BD?%EF%BF%BD",
     "https", "", "", "h.example", K::domain, none, "/%EF%BF%BD", "%EF%BF%BD", none, false},
};

// Each row chooses between parsing its input alone and resolving it against its base.
TEST(ParsedUrlParts, Table) {
  for (const PartsCase& test : parts_cases) {
    const auto parsed = test.base.empty() ? url::parse_absolute_url(test.input)
                                          : url::resolve_url(must_parse(test.base), test.input);
    // ASSERT, because the lines below dereference `parsed`; the test stops at the first row that
    // fails to parse.
    ASSERT_TRUE(parsed.has_value()) << test.name << ": " << parsed.error().name;
    const url::ParsedUrl& u = *parsed;
    EXPECT_EQ(url::url_text(u), test.href) << test.name;
    EXPECT_EQ(url::scheme_of(u), test.scheme) << test.name;
    EXPECT_EQ(u.username(), test.username) << test.name;
    EXPECT_EQ(u.password(), test.password) << test.name;
    EXPECT_EQ(u.host(), test.host) << test.name;
    EXPECT_EQ(u.host_kind(), test.host_kind) << test.name;
    EXPECT_EQ(u.port(), test.port) << test.name;
    EXPECT_EQ(url::path_of(u), test.path) << test.name;
    EXPECT_EQ(url::query_of(u), test.query) << test.name;
    EXPECT_EQ(u.fragment(), test.fragment) << test.name;
    EXPECT_EQ(u.has_opaque_path(), test.opaque_path) << test.name;
    // A copy has the same parts.
    const url::ParsedUrl copy = u;  // NOLINT(performance-unnecessary-copy-initialization)
    // The copy must report the same href and path as the original.
    EXPECT_EQ(copy.href(), u.href()) << test.name;
    EXPECT_EQ(copy.path(), u.path()) << test.name;
  }
}

// `input` must fail to parse as an absolute URL. `name` is the error name that must be reported.
struct ErrorCase {
  std::string_view input;
  std::string_view name;
};

// Each row triggers exactly one named error. For example, ":99999" is above 65535, which gives
// port-out-of-range. In "a%25b", %25 decodes to '%', which is not allowed in a domain.
const ErrorCase error_cases[] = {
    {"example.com/no-scheme", "missing-scheme-non-relative-URL"},
    {"", "missing-scheme-non-relative-URL"},
    {"http://", "host-missing"},
    {"http://user@/", "host-missing"},
    {"sc://:80/", "host-missing"},
    {"http://h.example:99999/", "port-out-of-range"},
    {"http://h.example:8a/", "port-invalid"},
    {"http://a b/", "domain-invalid-code-point"},
    {"http://a%25b/", "domain-invalid-code-point"},
    {"http://\xE2\x80\x8D.example/", "domain-to-ASCII"},
    {"http://\xFF.example/", "domain-to-ASCII"},
    {"sc://a<b/", "host-invalid-code-point"},
    {"http://[::1/", "IPv6-unclosed"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
    {"http://[1::2::3]/", "IPv6-multiple-compression"},
    {"http://[1:2]/", "IPv6-too-few-pieces"},
    {"http://[::1.2.3.256]/", "IPv4-in-IPv6-out-of-range-part"},
    {"http://1.2.3.256/", "IPv4-out-of-range-part"},
    {"http://1.2.3.4.5/", "IPv4-too-many-parts"},
    {"http://1.2.3.09/", "IPv4-non-numeric-part"},
};

// ASSERT_FALSE stops before `error()` would be read from a value, and its message shows the href
// the input wrongly parsed to.
TEST(ParseErrors, Table) {
  for (const ErrorCase& test : error_cases) {
    const auto parsed = url::parse_absolute_url(test.input);
    ASSERT_FALSE(parsed.has_value()) << test.input << " parsed as " << parsed->href();
    EXPECT_EQ(parsed.error().name, test.name) << test.input;
  }
}

// A base with an opaque path, such as mailto, accepts only a fragment-only reference: "y" fails,
// while "#y" replaces the base's fragment "x".
TEST(ParseErrors, OpaqueBaseTakesOnlyAFragment) {
  const url::ParsedUrl base = must_parse("mailto:a@b.example#x");
  EXPECT_EQ(url::resolve_url(base, "y").error().name, "missing-scheme-non-relative-URL");
  EXPECT_EQ(url::resolve_url(base, "#y")->href(), "mailto:a@b.example#y");
}

}  // namespace
