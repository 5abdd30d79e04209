#include "platform/url/ipv4.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "platform/url/percent_encode.hpp"

namespace pomelark::url {

namespace {

// Larger than any value that an IPv4 address can hold, so that a saturated number still fails every range
// check.
constexpr std::uint64_t saturated = std::uint64_t{1} << 40;

// https://url.spec.whatwg.org/#ipv4-number-parser; the value saturates instead of growing without bound.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
  // Step 1: an empty part is no number.
  if (input.empty()) {
    return std::nullopt;
  }
  // Steps 2-4: the radix prefix.
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // Step 5: "0x" alone is zero.
  if (input.empty()) {
    return 0;
  }
  // Steps 6-7.
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (c >= '0' && c <= '9' && static_cast<unsigned>(c - '0') < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value >= saturated ? saturated : value * radix + digit;
  }
  return value;
}

// Splits `input` at "." into at most five parts; more than four is a failure either way. Gives the part
// count.
std::size_t split_parts(std::string_view input, std::array<std::string_view, 5>& parts) noexcept {
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < parts.size()) {
    const std::size_t dot = input.find('.', start);
    parts[count++] =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) {
      return count;
    }
    start = dot + 1;
  }
  return count + 1;  // a sixth part exists
}

}  // namespace

bool ends_in_a_number(std::string_view domain) noexcept {
  // Steps 1-2: a trailing empty part (a final ".") is dropped, unless it is the only part.
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) {
      return false;
    }
  }
  if (domain.empty()) {
    return false;
  }
  // Most domains end in a letter that no number can end in, as "m" in "com".
  const char final = domain.back();
  if (!is_ascii_hex_digit(static_cast<unsigned char>(final)) && final != 'x' && final != 'X') {
    return false;
  }
  // Step 3: the last part.
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // Step 4: all ASCII digits.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  // Step 5: any other IPv4 number, that is a hexadecimal one.
  return parse_ipv4_number(last).has_value();
}

tl::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) noexcept {
  // Steps 1-3: split at ".", dropping one trailing empty part.
  if (input.size() > 1 && input.back() == '.') {
    input.remove_suffix(1);
  }
  std::array<std::string_view, 5> parts{};
  const std::size_t count = split_parts(input, parts);
  if (count > 4) {
    return tl::unexpected(UrlError{"IPv4-too-many-parts"});
  }
  // Steps 4-5: every part a number.
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) {
      return tl::unexpected(UrlError{"IPv4-non-numeric-part"});
    }
    numbers[i] = *number;
  }
  // Steps 6-8: only the last part may exceed 255, and it must fit the bytes left to it.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) {
      return tl::unexpected(UrlError{"IPv4-out-of-range-part"});
    }
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return tl::unexpected(UrlError{"IPv4-out-of-range-part"});
  }
  // Steps 9-11.
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    char digits[3];
    const auto result = std::to_chars(digits, digits + 3, (address >> shift) & 0xff);
    out.append(digits, result.ptr);
    if (shift != 0) {
      out.push_back('.');
    }
  }
}

}  // namespace pomelark::url
