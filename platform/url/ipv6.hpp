// IPv6 addresses in URLs: https://url.spec.whatwg.org/#concept-ipv6
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/url/error.hpp"

namespace pomelark::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser: `input` is what stands between the brackets.
tl::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) noexcept;

// https://url.spec.whatwg.org/#concept-ipv6-serializer: lower-case hexadecimal pieces, the first longest run
// of two or more zero pieces compressed to "::", no brackets.
void serialize_ipv6(const Ipv6Address& address, std::string& out);

}  // namespace pomelark::url
