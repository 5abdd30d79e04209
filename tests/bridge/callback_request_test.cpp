// The decision on a request line without sockets: the white-space split, the code's alphabet, the
// 303's location and the page call. What a whole request gets over a socket is callback_connection_test.
#include "src/bridge/callback_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/app_config.hpp"
#include "src/bridge/page_call.hpp"
#include "tests/bridge/loopback_client.hpp"

namespace pomelark::bridge {
namespace {

// Parses a case's site as an absolute URL and records a failure naming the text when it does not
// parse; every site in the cases below is expected to parse, the mailto one included.
url::ParsedUrl parsed(std::string_view text) {
  auto result = url::parse_absolute_url(text);
  EXPECT_TRUE(result) << text;
  return std::move(*result);
}

// One named character for the parameterized suites: the name becomes the test's suffix, and the
// character is a string_view so that multi-byte UTF-8 entries and the lone NUL byte (given with an
// explicit length of 1) fit alike.
struct Separator {
  const char* name;
  std::string_view character;
};

// Every character with the Unicode White_Space property.
const Separator WHITE_SPACE[] = {
    {"tab", "\t"},
    {"line_feed", "\n"},
    {"vertical_tab", "\v"},
    {"form_feed", "\f"},
    {"carriage_return", "\r"},
    {"space", " "},
    {"next_line_U0085", "\u0085"},
    {"no_break_space_U00A0", "\u00a0"},
    {"ogham_space_mark_U1680", "\u1680"},
    {"en_quad_U2000", "\u2000"},
    {"em_quad_U2001", "\u2001"},
    {"en_space_U2002", "\u2002"},
    {"em_space_U2003", "\u2003"},
    {"three_per_em_space_U2004", "\u2004"},
    {"four_per_em_space_U2005", "\u2005"},
    {"six_per_em_space_U2006", "\u2006"},
    {"figure_space_U2007", "\u2007"},
    {"punctuation_space_U2008", "\u2008"},
    {"thin_space_U2009", "\u2009"},
    {"hair_space_U200A", "\u200a"},
    {"line_separator_U2028", "\u2028"},
    {"paragraph_separator_U2029", "\u2029"},
    {"narrow_no_break_space_U202F", "\u202f"},
    {"medium_mathematical_space_U205F", "\u205f"},
    {"ideographic_space_U3000", "\u3000"},
};

// Characters that look or act like spaces but lack the property, and characters that share the
// leading bytes of one that has it: none of them splits.
const Separator NOT_WHITE_SPACE[] = {
    {"zero_width_space_U200B", "\u200b"},
    {"mongolian_vowel_separator_U180E", "\u180e"},
    {"byte_order_mark_UFEFF", "\ufeff"},
    {"ellipsis_U2026", "\u2026"},
    {"copyright_U00A9", "\u00a9"},
    {"U2030", "\u2030"},
    {"U3001", "\u3001"},
    {"U1681", "\u1681"},
    {"nul", std::string_view("\0", 1)},
};

// Runs once for each entry of WHITE_SPACE.
class WhiteSpaceSplit : public ::testing::TestWithParam<Separator> {};

// The separator goes before the method, twice between method and target, and after the version, so
// the split must skip leading, repeated and trailing runs; with the tab the line is
// "\tGET\t\t/target\tHTTP/1.1\t" and the target is still "/target".
TEST_P(WhiteSpaceSplit, SeparatesTheWords) {
  const std::string space(GetParam().character);
  EXPECT_EQ(request_target(space + "GET" + space + space + "/target" + space + "HTTP/1.1" + space),
            "/target");
}

// Names each instance after its entry, e.g. Characters/WhiteSpaceSplit.SeparatesTheWords/tab.
INSTANTIATE_TEST_SUITE_P(Characters, WhiteSpaceSplit, ::testing::ValuesIn(WHITE_SPACE),
                         [](const auto& info) { return std::string(info.param.name); });

class NotWhiteSpace : public ::testing::TestWithParam<Separator> {};

// The character sits between "/a" and "b", inside the only target; the whole target, character
// included, must come back unchanged, so no partial match of a multi-byte space may cut it.
TEST_P(NotWhiteSpace, StaysInTheTarget) {
  const std::string target = "/a" + std::string(GetParam().character) + "b";
  EXPECT_EQ(request_target("GET " + target + " HTTP/1.1"), target);
}

INSTANTIATE_TEST_SUITE_P(Characters, NotWhiteSpace, ::testing::ValuesIn(NOT_WHITE_SPACE),
                         [](const auto& info) { return std::string(info.param.name); });

// Fewer than two words gives an empty target: an empty line, a line of white space only, and a
// method alone behind leading spaces.
TEST(RequestTarget, IsEmptyForFewerThanTwoWords) {
  EXPECT_EQ(request_target(""), "");
  EXPECT_EQ(request_target(" \t\r\n"), "");
  EXPECT_EQ(request_target("  GET\r\n"), "");
}

// The base is one byte short of the minimum length, so each of the 256 byte values appended makes
// a code of exactly the minimum length and only that last byte decides; the cast to char covers
// NUL and the bytes 128 to 255 as well.
TEST(SignInCode, AcceptsExactlyLettersDigitsHyphenAndUnderscore) {
  const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string base = test_support::code_of_length(SIGN_IN_CODE_MIN_LEN - 1);
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    const bool accepted = sign_in_code_of(base + byte).has_value();
    EXPECT_EQ(accepted, allowed.find(byte) != std::string::npos) << "byte " << value;
  }
}

// A site as text and the Location that done_location must build from it.
struct LocationCase {
  const char* name;
  std::string_view site;
  std::string location;
};

// The done page's path replaces any path and query of the site, and a port that is not the default
// stays.
const LocationCase LOCATION_CASES[] = {
    {"site_with_port", "https://site.test:8443", "https://site.test:8443/desktop/done"},
    {"site_with_a_path_of_its_own", "https://site.test/app/index.html?x=1", "https://site.test/desktop/done"},
    // A URL that cannot be a base: resolving fails, and the browser is sent to the built-in site.
    {"site_that_cannot_be_a_base", "mailto:someone@site.test", std::string(SITE)},
};

class DoneLocation : public ::testing::TestWithParam<LocationCase> {};

// Compares the whole location string, scheme, host, port and path.
TEST_P(DoneLocation, IsTheSitesDonePage) {
  EXPECT_EQ(done_location(parsed(GetParam().site)), GetParam().location);
}

INSTANTIATE_TEST_SUITE_P(Sites, DoneLocation, ::testing::ValuesIn(LOCATION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A site as text and the exact script page_call must produce for it with CODE.
struct PageCallCase {
  const char* name;
  std::string_view site;
  std::string script;
};

// Exactly the minimum length, from the accepted alphabet, so sign_in_code_of accepts it.
const std::string CODE = test_support::code_of_length(SIGN_IN_CODE_MIN_LEN);

// The origin is the site's serialized origin, which drops the default port 443 and the path; the
// code's alphabet holds no quote or backslash, so it sits in single quotes unescaped.
const PageCallCase PAGE_CALL_CASES[] = {
    {"site_with_port", "https://site.test:8443",
     "location.origin === \"https://site.test:8443\" && window.__pomelarkDesktopCode && "
     "window.__pomelarkDesktopCode('" +
         CODE + "')"},
    {"default_port_left_out", "https://site.test:443/",
     "location.origin === \"https://site.test\" && window.__pomelarkDesktopCode && "
     "window.__pomelarkDesktopCode('" +
         CODE + "')"},
    // No page has the origin "null" as a tuple origin: the call reaches nothing.
    {"opaque_origin", "mailto:someone@site.test",
     "location.origin === \"null\" && window.__pomelarkDesktopCode && "
     "window.__pomelarkDesktopCode('" +
         CODE + "')"},
};

class PageCall : public ::testing::TestWithParam<PageCallCase> {};

// The script first checks the page's origin, then that the function exists, and only then calls
// it.
TEST_P(PageCall, TestsTheOriginAndTheFunctionBeforeTheCall) {
  const auto sign_in_code = sign_in_code_of(CODE);
  // Stops the case before the optional is dereferenced if CODE is ever rejected.
  ASSERT_TRUE(sign_in_code);
  EXPECT_EQ(page_call(parsed(GetParam().site), *sign_in_code), GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(Sites, PageCall, ::testing::ValuesIn(PAGE_CALL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pomelark::bridge
