/*
 * Parses the text between an IPv6 host's brackets into eight 16-bit pieces, and serialises such
 * pieces back to text. parse_ipv6 walks the input with a Cursor and fills pieces from left to
 * right, remembering where "::" stood. A dotted quad at the end goes to parse_embedded_ipv4, which
 * fills the last two pieces through the same piece index. After the walk, the pieces written after
 * "::" move to the end. serialize_ipv6 picks the zero run to compress and writes lower-case hex.
 */
#include "platform/url/ipv6.hpp"

#include <optional>
#include <utility>

#include "platform/url/percent_encode.hpp"

namespace pomelark::url {

namespace {

constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }

// Reads `input` one code point at a time; EOF is -1.
class Cursor {
 public:
  explicit Cursor(std::string_view input) noexcept : input_(input) {}
  int c() const noexcept { return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : -1; }
  int next() const noexcept {
    return pos_ + 1 < input_.size() ? static_cast<unsigned char>(input_[pos_ + 1]) : -1;
  }
  void advance(std::size_t n = 1) noexcept { pos_ += n; }
  // Steps back over hex digits already read, so that they can be re-read as decimal; pos_ never
  // goes below the start.
  void back(std::size_t n) noexcept { pos_ -= n; }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
};

tl::unexpected<UrlError> fail(std::string_view name) noexcept { return tl::unexpected(UrlError{name}); }

// The IPv4-in-IPv6 steps of the IPv6 parser (step 6.5): reads a dotted quad into the last two pieces.
tl::expected<void, UrlError> parse_embedded_ipv4(Cursor& cursor, Ipv6Address& address,
                                                 std::size_t& piece_index) {
  // The four numbers need two whole pieces, so they cannot start at index 7 or 8.
  if (piece_index > 6) {
    return fail("IPv4-in-IPv6-too-many-pieces");
  }
  int numbers_seen = 0;
  while (cursor.c() != -1) {
    if (numbers_seen > 0) {
      // Each number after the first must follow a "."; a "." after the fourth number is rejected.
      if (cursor.c() == '.' && numbers_seen < 4) {
        cursor.advance();
      } else {
        return fail("IPv4-in-IPv6-invalid-code-point");
      }
    }
    if (!is_ascii_digit(cursor.c())) {
      return fail("IPv4-in-IPv6-invalid-code-point");
    }
    std::optional<unsigned> ipv4_piece;
    while (is_ascii_digit(cursor.c())) {
      const auto number = static_cast<unsigned>(cursor.c() - '0');
      if (!ipv4_piece) {
        ipv4_piece = number;
      } else if (*ipv4_piece == 0) {
        return fail("IPv4-in-IPv6-invalid-code-point");  // a leading zero
      } else {
        ipv4_piece = *ipv4_piece * 10 + number;
      }
      if (*ipv4_piece > 255) {
        return fail("IPv4-in-IPv6-out-of-range-part");
      }
      cursor.advance();
    }
    address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) {
      ++piece_index;
    }
  }
  if (numbers_seen != 4) {
    return fail("IPv4-in-IPv6-too-few-parts");
  }
  return {};
}

}  // namespace

tl::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) noexcept {
  // Steps 1-4.
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  Cursor cursor(input);
  // Step 5: a leading "::".
  if (cursor.c() == ':') {
    // A lone leading ":" is invalid. "::" counts as one zero piece, so compress points to the
    // piece after it.
    if (cursor.next() != ':') {
      return fail("IPv6-invalid-compression");
    }
    cursor.advance(2);
    compress = ++piece_index;
  }
  // Step 6.
  while (cursor.c() != -1) {
    if (piece_index == 8) {
      return fail("IPv6-too-many-pieces");
    }
    // This ":" is the second one of "::", because the first was consumed after the previous piece.
    if (cursor.c() == ':') {
      if (compress) {
        return fail("IPv6-multiple-compression");
      }
      cursor.advance();
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && cursor.c() != -1 && is_ascii_hex_digit(static_cast<unsigned char>(cursor.c()))) {
      value = value * 0x10 + hex_value(static_cast<unsigned char>(cursor.c()));
      cursor.advance();
      ++length;
    }
    // The hex digits read so far start a dotted quad, so the cursor rewinds and they are read
    // again as decimal.
    if (cursor.c() == '.') {
      if (length == 0) {
        return fail("IPv4-in-IPv6-invalid-code-point");
      }
      cursor.back(length);
      if (auto embedded = parse_embedded_ipv4(cursor, address, piece_index); !embedded) {
        return tl::unexpected(embedded.error());
      }
      break;
    }
    if (cursor.c() == ':') {
      cursor.advance();
      // A trailing single ":" leaves the address unfinished.
      if (cursor.c() == -1) {
        return fail("IPv6-invalid-code-point");
      }
    } else if (cursor.c() != -1) {
      // Anything else after up to four hex digits, such as a fifth digit, fails.
      return fail("IPv6-invalid-code-point");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Steps 7-8: move the pieces after "::" to the end.
  if (compress) {
    // Example "1::2" gives pieces 1, 0, 2 with compress 2 and piece_index 3. One swap moves the 2
    // from index 2 to index 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", all eight pieces must be given.
    return fail("IPv6-too-few-pieces");
  }
  return address;
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // Step 2: the first longest run of two or more zero pieces.
  std::size_t compress = address.size();
  // Starting at 1 means a single zero piece is never compressed; the strict > keeps the first of
  // two equal runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < address.size();) {
    std::size_t run = 0;
    while (i + run < address.size() && address[i + run] == 0) {
      ++run;
    }
    if (run > longest) {
      longest = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  // Steps 3-4.
  constexpr char hex[] = "0123456789abcdef";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore_zero && address[i] == 0) {
      continue;
    }
    ignore_zero = false;
    if (compress == i) {
      // The previous piece has already written its ":", so one more makes "::"; at index 0 both
      // colons are written. For example, 1:0:0:2:0:0:0:3 gives "1:0:0:2::3".
      out.append(i == 0 ? "::" : ":");
      ignore_zero = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xf;
      // Leading zero digits are dropped, but shift 0 always writes one digit, so a zero piece
      // shows as "0".
      if (started || digit != 0 || shift == 0) {
        out.push_back(hex[digit]);
        started = true;
      }
    }
    if (i != 7) {
      out.push_back(':');
    }
  }
}

}  // namespace pomelark::url
