#include "platform/url/host.hpp"

#include "platform/url/checkers.hpp"
#include "platform/url/idna.hpp"
#include "platform/url/ipv4.hpp"
#include "platform/url/ipv6.hpp"
#include "platform/url/percent_encode.hpp"

namespace pomelark::url {

namespace {

tl::unexpected<UrlError> fail(std::string_view name) noexcept { return tl::unexpected(UrlError{name}); }

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

void append_ascii_lower(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.append(s);
  for (std::size_t i = start; i < out.size(); ++i) {
    out[i] = ascii_lower(out[i]);
  }
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, appending to `out`. `domain` is
// the percent-decoded host, in bytes.
tl::expected<void, UrlError> domain_to_ascii(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  // Step 1. Deviation, as the web platform's tests expect: an ASCII domain needs no UTS #46 mapping beyond
  // lower case, and its "xn--" labels are taken as they are, without decoding them for validation.
  if (is_ascii(domain)) {
    append_ascii_lower(out, domain);
  } else if (!is_valid_utf8(domain) || !uts46_to_ascii(domain, BeStrict::no, out)) {
    // A byte sequence that is not UTF-8 decodes to U+FFFD, which UTS #46 disallows.
    return fail("domain-to-ASCII");
  }
  // Steps 3-4.
  const std::string_view result = std::string_view(out).substr(start);
  if (result.empty()) {
    return fail("domain-to-ASCII");
  }
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("domain-invalid-code-point");
    }
  }
  return {};
}

enum class PlainDomain : std::uint8_t { done, needs_full_treatment, forbidden };

// The common domain, ASCII without "%": copied to `out` and lower-cased there. Leaves `out` as it was when
// the domain needs decoding or UTS #46.
PlainDomain append_plain_domain(std::string_view input, std::string& out) {
  const std::uint8_t seen = domain_classes(input);
  if ((seen & domain_slow) != 0) {
    return PlainDomain::needs_full_treatment;
  }
  const std::size_t start = out.size();
  out.append(input);
  if ((seen & upper_alpha) != 0) {
    for (std::size_t i = start; i < out.size(); ++i) {
      out[i] = ascii_lower(out[i]);
    }
  }
  return (seen & forbidden_domain) != 0 ? PlainDomain::forbidden : PlainDomain::done;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
tl::expected<HostKind, UrlError> parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail("host-invalid-code-point");
    }
  }
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return input.empty() ? HostKind::empty : HostKind::opaque;
}

tl::expected<HostKind, UrlError> parse_bracketed_ipv6(std::string_view input, std::string& out) {
  if (input.size() < 2 || input.back() != ']') {
    return fail("IPv6-unclosed");
  }
  const auto address = parse_ipv6(input.substr(1, input.size() - 2));
  if (!address) {
    return tl::unexpected(address.error());
  }
  out.push_back('[');
  serialize_ipv6(*address, out);
  out.push_back(']');
  return HostKind::ipv6;
}

}  // namespace

tl::expected<HostKind, UrlError> parse_host(std::string_view input, IsOpaque is_opaque, std::string& out) {
  // Step 1.
  if (!input.empty() && input.front() == '[') {
    return parse_bracketed_ipv6(input, out);
  }
  // Step 2.
  if (is_opaque == IsOpaque::yes) {
    return parse_opaque_host(input, out);
  }
  // Steps 4-6; the common domain has nothing to decode or map and goes to `out` in one pass.
  const std::size_t start = out.size();
  const PlainDomain plain = append_plain_domain(input, out);
  if (plain == PlainDomain::forbidden) {
    return fail("domain-invalid-code-point");
  }
  if (plain == PlainDomain::needs_full_treatment) {
    std::string decoded;
    append_percent_decoded(decoded, input);
    if (const auto ascii = domain_to_ascii(decoded, out); !ascii) {
      return tl::unexpected(ascii.error());
    }
  }
  // Step 7.
  const std::string_view domain = std::string_view(out).substr(start);
  if (ends_in_a_number(domain)) {
    const auto address = parse_ipv4(domain);
    if (!address) {
      return tl::unexpected(address.error());
    }
    out.resize(start);
    serialize_ipv4(*address, out);
    return HostKind::ipv4;
  }
  return HostKind::domain;
}

}  // namespace pomelark::url
