// Hosts: https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/url/error.hpp"

namespace pomelark::url {

// What the host of a URL is (https://url.spec.whatwg.org/#concept-host). `none` is the standard's null host,
// `empty` its empty host (as in "file:///x" or "sc://").
enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

// Whether the host is of a URL with a special scheme (parsed as a domain or an IP address) or not (opaque).
enum class IsOpaque : bool { no, yes };

// The host parser (https://url.spec.whatwg.org/#concept-host-parser). Appends the host's serialisation to
// `out` and gives its kind; on failure `out` may hold part of it, which the caller drops. `input` has had
// tabs and newlines removed; for IsOpaque::no it is not empty.
tl::expected<HostKind, UrlError> parse_host(std::string_view input, IsOpaque is_opaque, std::string& out);

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(unsigned char c) noexcept {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

}  // namespace pomelark::url
