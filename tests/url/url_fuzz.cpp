// libFuzzer target over parse_absolute_url, resolve_url and the serialisation: no input may crash the parser,
// every href must parse back to itself, and the parts must put the href back together.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace {

namespace url = pomelark::url;

void require(bool condition, const char* what, std::string_view href) {
  if (!condition) {
    std::fprintf(stderr, "url_fuzz: %s: %.*s\n", what, static_cast<int>(href.size()), href.data());
    std::abort();
  }
}

// The serialiser (https://url.spec.whatwg.org/#concept-url-serializer) applied to the parts that the
// accessors give.
std::string reassemble(const url::ParsedUrl& u) {
  std::string text(u.scheme());
  text.push_back(':');
  if (u.host_kind() != url::HostKind::none) {
    text.append("//");
    if (!u.username().empty() || !u.password().empty()) {
      text.append(u.username());
      if (!u.password().empty()) {
        text.append(":").append(u.password());
      }
      text.push_back('@');
    }
    text.append(u.host());
    if (u.port()) {
      text.append(":").append(std::to_string(*u.port()));
    }
  } else if (!u.has_opaque_path() && u.path().substr(0, 2) == "//") {
    text.append("/.");
  }
  text.append(u.path());
  if (u.query()) {
    text.append("?").append(*u.query());
  }
  if (u.fragment()) {
    text.append("#").append(*u.fragment());
  }
  return text;
}

void check(const url::ParsedUrl& u) {
  const std::string_view href = url::url_text(u);
  for (char c : href) {
    require(c >= 0x20 && c <= 0x7e, "href holds a byte that must be percent-encoded", href);
  }
  require(reassemble(u) == href, "parts do not make the href", href);
  const bool hostless = u.host_kind() == url::HostKind::none || u.host_kind() == url::HostKind::empty;
  require(hostless == u.host().empty(), "host kind does not fit the host", href);
  require(!u.port() || *u.port() != url::default_port(u.scheme_type()), "default port kept", href);
  const auto again = url::parse_absolute_url(href);
  require(again.has_value(), "href does not parse", href);
  require(again->href() == href, "href parses to another href", href);
  const url::UrlOrigin origin = url::origin_of(u);
  require(origin == url::origin_of(*again) || origin.is_opaque(), "origin changes on reparse", href);
  (void)url::origin_text(origin);
  if (const auto query = url::query_of(u)) {
    (void)url::form_pairs(*query);
  }
}

const char* const bases[] = {
    "https://user:pw@example.com:8080/a/b/c?q=1#f",
    "file:///C:/dir/file?x",
    "file://host/share/dir/",
    "sc://host/a/b",
    "sc:/.//a/b",
    "mailto:someone@example.com",
};

}  // namespace

// The entry point that libFuzzer calls; its name is fixed by libFuzzer.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = url::parse_absolute_url(input)) {
    check(*parsed);
  }
  for (const char* base_text : bases) {
    const auto base = url::parse_absolute_url(base_text);
    require(base.has_value(), "a fixed base does not parse", base_text);
    if (const auto resolved = url::resolve_url(*base, input)) {
      check(*resolved);
    }
  }
  // The input split in two, as a base and a reference; the first byte says where.
  if (size > 1) {
    const std::size_t split = 1 + data[0] % (size - 1);
    if (const auto base = url::parse_absolute_url(input.substr(1, split - 1))) {
      if (const auto resolved = url::resolve_url(*base, input.substr(split))) {
        check(*resolved);
      }
    }
  }
  return 0;
}
