// IPv4 addresses in URLs: https://url.spec.whatwg.org/#concept-ipv4
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/url/error.hpp"

namespace pomelark::url {

// https://url.spec.whatwg.org/#ends-in-a-number-checker: whether a host must be read as an IPv4 address.
bool ends_in_a_number(std::string_view domain) noexcept;

// https://url.spec.whatwg.org/#concept-ipv4-parser: one to four parts, each decimal, octal ("0" first) or
// hexadecimal ("0x" first).
tl::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) noexcept;

// https://url.spec.whatwg.org/#concept-ipv4-serializer: dotted decimal.
void serialize_ipv4(std::uint32_t address, std::string& out);

}  // namespace pomelark::url
