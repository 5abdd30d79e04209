// Byte classes and scans for the parser's hot loops: one table lookup per byte, or sixteen bytes at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/url/host.hpp"
#include "platform/url/percent_encode.hpp"

namespace pomelark::url {

// Bits of byte_classes.
enum ByteClass : std::uint8_t {
  path_stop = 1 << 0,         // "/", "?", "#": ends a path segment
  backslash = 1 << 1,         // "\": ends a path segment and an authority in special URLs
  authority_stop = 1 << 2,    // "/", "?", "#": ends an authority
  authority_marker = 1 << 3,  // "@", ":", "[", "]": what the authority and host states look for
  path_encode = 1 << 4,       // in the path percent-encode set
  upper_alpha = 1 << 5,       // "A" to "Z"
  domain_slow = 1 << 6,       // "%" or non-ASCII: the domain needs decoding or UTS #46
  forbidden_domain = 1 << 7,  // a forbidden domain code point
};

namespace detail {

constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    std::uint8_t bits = 0;
    if (c == '/' || c == '?' || c == '#') {
      bits |= path_stop | authority_stop;
    }
    if (c == '\\') {
      bits |= backslash;
    }
    if (c == '@' || c == ':' || c == '[' || c == ']') {
      bits |= authority_marker;
    }
    if (in_encode_set(EncodeSet::path, byte)) {
      bits |= path_encode;
    }
    if (c >= 'A' && c <= 'Z') {
      bits |= upper_alpha;
    }
    if (c == '%' || c >= 0x80) {
      bits |= domain_slow;
    }
    if (c < 0x80 && is_forbidden_domain_code_point(byte)) {
      bits |= forbidden_domain;
    }
    table[c] = bits;
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 256> byte_classes = make_byte_classes();

}  // namespace detail

constexpr std::uint8_t byte_class(char c) noexcept {
  return detail::byte_classes[static_cast<unsigned char>(c)];
}

constexpr char ascii_lower(char c) noexcept {
  return (byte_class(c) & upper_alpha) != 0 ? static_cast<char>(c | 0x20) : c;
}

// Scans sixteen bytes at a time with the vector extensions of GCC and Clang, which become SSE2 on x86-64 and
// NEON on ARM64. Each scan falls back to one byte at a time for the last few bytes.
namespace simd {

using Block = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t block_size = 16;

inline Block load(const char* p) noexcept {
  Block block;
  std::memcpy(&block, p, sizeof block);
  return block;
}

// The last bytes of a string, fewer than a block: `count` bytes at `p`, then filler that no scan looks for.
inline Block load_tail(const char* p, std::size_t count) noexcept {
  char buffer[sizeof(Block)];
  std::memset(buffer, 'a', sizeof buffer);
  std::memcpy(buffer, p, count);
  return load(buffer);
}

// A comparison gives a vector of signed bytes, 0 or -1; as a Block, 0 or 0xff.
template <class Comparison>
Block bits(Comparison comparison) noexcept {
  return (Block)comparison;  // NOLINT(google-readability-casting): the only cast that converts vector types
}

inline Block equals(Block v, char c) noexcept { return bits(v == static_cast<unsigned char>(c)); }

inline bool any(Block mask) noexcept {
  std::uint64_t words[2];
  std::memcpy(words, &mask, sizeof mask);
  return (words[0] | words[1]) != 0;
}

// The index of the first byte of `mask` that is set; `mask` has one.
inline std::size_t first(Block mask) noexcept {
  std::uint64_t words[2];
  std::memcpy(words, &mask, sizeof mask);
  const bool low = words[0] != 0;
  const std::uint64_t word = low ? words[0] : words[1];
  const auto in_word = static_cast<std::size_t>(
      std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word));
  return (low ? 0 : 8) + in_word / 8;
}

// The bytes before index `count`.
inline Block below(std::size_t count) noexcept {
  constexpr Block indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return bits(indices < static_cast<unsigned char>(count));
}

// The bytes of `v` that are in the percent-encode set `Set` (percent_encode.hpp).
template <EncodeSet Set>
Block encode_mask(Block v) noexcept {
  Block mask = bits(v > 0x7e) | (Set == EncodeSet::c0_control ? bits(v < 0x20) : bits(v < 0x21));
  if constexpr (Set != EncodeSet::c0_control) {
    mask |= equals(v, '"') | equals(v, '<') | equals(v, '>');
  }
  if constexpr (Set == EncodeSet::fragment || Set == EncodeSet::path || Set == EncodeSet::userinfo) {
    mask |= equals(v, '`');
  }
  if constexpr (Set == EncodeSet::query || Set == EncodeSet::special_query || Set == EncodeSet::path ||
                Set == EncodeSet::userinfo) {
    mask |= equals(v, '#');
  }
  if constexpr (Set == EncodeSet::special_query) {
    mask |= equals(v, '\'');
  }
  if constexpr (Set == EncodeSet::path || Set == EncodeSet::userinfo) {
    mask |= equals(v, '?') | equals(v, '^') | equals(v, '{') | equals(v, '}');
  }
  if constexpr (Set == EncodeSet::userinfo) {
    mask |= equals(v, '/') | equals(v, ':') | equals(v, ';') | equals(v, '=') | equals(v, '@') |
            equals(v, '[') | equals(v, '\\') | equals(v, ']') | equals(v, '|');
  }
  return mask;
}

template <EncodeSet Set>
std::size_t plain_run_length(std::string_view s) noexcept {
  std::size_t i = 0;
  for (; i + block_size <= s.size(); i += block_size) {
    const Block mask = encode_mask<Set>(load(s.data() + i));
    if (any(mask)) {
      return i + first(mask);
    }
  }
  if (i < s.size()) {
    const Block mask = encode_mask<Set>(load_tail(s.data() + i, s.size() - i));
    return any(mask) ? i + first(mask) : s.size();
  }
  return i;
}

}  // namespace simd

// What a domain holds, for the host parser's fast path: byte_class bits upper_alpha, domain_slow and
// forbidden_domain, each set when some byte of `s` has it.
inline std::uint8_t domain_classes(std::string_view s) noexcept {
  simd::Block upper{};
  simd::Block slow{};
  simd::Block forbidden{};
  for (std::size_t i = 0; i < s.size(); i += simd::block_size) {
    const std::size_t count = s.size() - i;
    const simd::Block v =
        count >= simd::block_size ? simd::load(s.data() + i) : simd::load_tail(s.data() + i, count);
    upper |= simd::bits(static_cast<simd::Block>(v - 'A') < 26);
    slow |= simd::bits(v > 0x7f) | simd::equals(v, '%');
    forbidden |= simd::bits(v < 0x21) | simd::equals(v, 0x7f) | simd::equals(v, '#') | simd::equals(v, '/') |
                 simd::equals(v, ':') | simd::equals(v, '<') | simd::equals(v, '>') | simd::equals(v, '?') |
                 simd::equals(v, '@') | simd::equals(v, '[') | simd::equals(v, '\\') | simd::equals(v, ']') |
                 simd::equals(v, '^') | simd::equals(v, '|');
  }
  return static_cast<std::uint8_t>((simd::any(upper) ? upper_alpha : 0) |
                                   (simd::any(slow) ? domain_slow : 0) |
                                   (simd::any(forbidden) ? forbidden_domain : 0));
}

// How many bytes at the start of `s` need no percent-encoding in `set`.
inline std::size_t plain_run_length(std::string_view s, EncodeSet set) noexcept {
  switch (set) {
    case EncodeSet::c0_control:
      return simd::plain_run_length<EncodeSet::c0_control>(s);
    case EncodeSet::fragment:
      return simd::plain_run_length<EncodeSet::fragment>(s);
    case EncodeSet::query:
      return simd::plain_run_length<EncodeSet::query>(s);
    case EncodeSet::special_query:
      return simd::plain_run_length<EncodeSet::special_query>(s);
    case EncodeSet::path:
      return simd::plain_run_length<EncodeSet::path>(s);
    case EncodeSet::userinfo:
      break;
  }
  return simd::plain_run_length<EncodeSet::userinfo>(s);
}

// Whether `s` holds a tab, line feed or carriage return.
inline bool has_tab_or_newline(std::string_view s) noexcept {
  std::size_t i = 0;
  for (; i < s.size(); i += simd::block_size) {
    const std::size_t count = s.size() - i;
    const simd::Block v =
        count >= simd::block_size ? simd::load(s.data() + i) : simd::load_tail(s.data() + i, count);
    if (simd::any(simd::equals(v, '\t') | simd::equals(v, '\n') | simd::equals(v, '\r'))) {
      return true;
    }
  }
  return false;
}

// The first "/", "?", "#", "@", ":", "[" or "]" (or "\\" when `special`) in `s` from `from` on, or the size
// of `s`: the bytes that end or divide an authority.
inline std::size_t find_authority_delimiter(std::string_view s, std::size_t from, bool special) noexcept {
  for (std::size_t i = from; i < s.size(); i += simd::block_size) {
    const std::size_t count = s.size() - i;
    const simd::Block v =
        count >= simd::block_size ? simd::load(s.data() + i) : simd::load_tail(s.data() + i, count);
    simd::Block mask = simd::equals(v, '/') | simd::equals(v, '?') | simd::equals(v, '#') |
                       simd::equals(v, '@') | simd::equals(v, ':') | simd::equals(v, '[') |
                       simd::equals(v, ']');
    if (special) {
      mask |= simd::equals(v, '\\');
    }
    if (simd::any(mask)) {
      return i + simd::first(mask);
    }
  }
  return s.size();
}

// The length of the path at the start of `s` (up to "?", "#" or the end) when the path state would copy it as
// it stands: nothing to percent-encode, no "\\" that a special URL reads as "/", and no segment that starts
// with "." or "%" (a possible dot segment). npos otherwise.
inline std::size_t plain_path_length(std::string_view s, bool special) noexcept {
  constexpr std::size_t not_plain = std::string_view::npos;
  if (!s.empty() && (s[0] == '.' || s[0] == '%')) {
    return not_plain;
  }
  for (std::size_t i = 0; i < s.size(); i += simd::block_size) {
    // `next` is `v` moved on by one byte, to find each "/" that a "." or "%" follows.
    const std::size_t count = s.size() - i;
    const simd::Block v =
        count >= simd::block_size ? simd::load(s.data() + i) : simd::load_tail(s.data() + i, count);
    const simd::Block next = count > simd::block_size ? simd::load(s.data() + i + 1)
                                                      : simd::load_tail(s.data() + i + 1, count - 1);
    const simd::Block end = simd::equals(v, '?') | simd::equals(v, '#');
    simd::Block problem = (simd::encode_mask<EncodeSet::path>(v) & ~end) |
                          (simd::equals(v, '/') & (simd::equals(next, '.') | simd::equals(next, '%')));
    if (special) {
      problem |= simd::equals(v, '\\');
    }
    if (simd::any(end)) {
      const std::size_t at = simd::first(end);
      return simd::any(problem & simd::below(at)) ? not_plain : i + at;
    }
    if (simd::any(problem)) {
      return not_plain;
    }
  }
  return s.size();
}

}  // namespace pomelark::url
