#include "platform/runtime/utf8.hpp"

#include <cstddef>

namespace pomelark::runtime {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence that `lead` starts and the allowed range of its second byte;
// length 0 for a byte that cannot start a sequence. Narrowing the second byte is what
// rules out overlongs (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
struct Lead {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

Lead lead_of(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};  // 80..C1 (continuations, overlong two-byte leads) and F5..FF
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const Lead lead = lead_of(byte);
    if (lead.length == 0 || bytes.size() - at < lead.length) return false;
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    if (second < lead.second_min || second > lead.second_max) return false;
    for (std::size_t i = 2; i < lead.length; ++i) {
      if (!is_continuation(static_cast<unsigned char>(bytes[at + i]))) return false;
    }
    at += lead.length;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

}  // namespace pomelark::runtime
