// Percent-encoding and -decoding, and the UTF-8 checks they need:
// https://url.spec.whatwg.org/#percent-encoded-bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pomelark::url {

// The percent-encode sets, each a bit of encode_set_table. Every set holds the C0 controls, U+007F and every
// non-ASCII code point.
enum class EncodeSet : std::uint8_t {
  c0_control = 1 << 0,
  fragment = 1 << 1,
  query = 1 << 2,
  special_query = 1 << 3,
  path = 1 << 4,
  userinfo = 1 << 5,
};

namespace detail {

constexpr std::array<std::uint8_t, 256> make_encode_set_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](EncodeSet set, std::string_view chars) {
    for (char c : chars) {
      table[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(set);
    }
  };
  for (int c = 0; c < 256; ++c) {
    if (c <= 0x1f || c >= 0x7f) {
      table[c] = 0xff;
    }
  }
  // Each set below is the one above it plus the characters listed.
  add(EncodeSet::fragment, " \"<>`");
  add(EncodeSet::query, " \"#<>");
  add(EncodeSet::special_query, " \"#<>'");
  add(EncodeSet::path, " \"#<>?^`{}");
  add(EncodeSet::userinfo, " \"#<>?^`{}/:;=@[\\]|");
  return table;
}

inline constexpr std::array<std::uint8_t, 256> encode_set_table = make_encode_set_table();

}  // namespace detail

constexpr bool in_encode_set(EncodeSet set, unsigned char c) noexcept {
  return (detail::encode_set_table[c] & static_cast<std::uint8_t>(set)) != 0;
}

constexpr bool is_ascii_hex_digit(unsigned char c) noexcept {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

constexpr unsigned hex_value(unsigned char c) noexcept { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The UTF-8 sequence that starts at s[i] (i < s.size()): its length in bytes and whether it is well formed.
// An ill-formed one has the length of its maximal subpart, as the Encoding Standard's UTF-8 decoder counts
// it, so that it stands for exactly one U+FFFD.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence utf8_sequence_at(std::string_view s, std::size_t i) noexcept;

bool is_valid_utf8(std::string_view s) noexcept;

// UTF-8 percent-encodes each code point of `input` that is in `set` and appends the result to `out`. A byte
// sequence that is not UTF-8 is taken as U+FFFD, as it would be had the input been decoded to scalar values
// first.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

// Percent-decodes `input` (https://url.spec.whatwg.org/#percent-decode) and appends the bytes to `out`.
void append_percent_decoded(std::string& out, std::string_view input);

// Appends `bytes` with each ill-formed UTF-8 sequence replaced by U+FFFD (UTF-8 decode without BOM, then
// encode).
void append_utf8_with_replacement(std::string& out, std::string_view bytes);

}  // namespace pomelark::url
