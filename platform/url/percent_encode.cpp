/*
 * Percent-encodes, percent-decodes and checks UTF-8 byte strings. utf8_sequence_at is the shared
 * decoder step: it measures one sequence at an index and says whether it is well-formed.
 * is_valid_utf8, append_percent_encoded and append_utf8_with_replacement use it to walk the input,
 * copying ASCII runs directly and handling each non-ASCII sequence whole. An ill-formed sequence
 * becomes U+FFFD, either percent-encoded or raw, and the walk resumes at the byte that broke it.
 */
#include "platform/url/percent_encode.hpp"

#include "platform/url/checkers.hpp"

namespace pomelark::url {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";
constexpr std::string_view encoded_replacement = "%EF%BF%BD";  // U+FFFD
constexpr std::string_view replacement = "\xEF\xBF\xBD";

void append_encoded_byte(std::string& out, unsigned char c) {
  // The high nibble and the low nibble each index the upper-case digit table, so 0x20 gives "%20"
  // and 0xE9 gives "%E9".
  const char encoded[3] = {'%', upper_hex[c >> 4], upper_hex[c & 0xf]};
  out.append(encoded, 3);
}

constexpr bool is_continuation(unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder: the bounds of the second byte depend on the lead byte;
// every further byte is a plain continuation byte.
Utf8Sequence utf8_sequence_at(std::string_view s, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) {
    return {1, true};
  }
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xbf;
  // Lead bytes 0xC0, 0xC1 and those above 0xF4 fall to the invalid branch; the narrowed
  // second-byte bounds reject overlong forms, surrogates (after 0xED) and code points above
  // U+10FFFF (after 0xF4).
  if (lead >= 0xc2 && lead <= 0xdf) {
    needed = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    needed = 2;
    lower = lead == 0xe0 ? 0xa0 : 0x80;
    upper = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    needed = 3;
    lower = lead == 0xf0 ? 0x90 : 0x80;
    upper = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    // On failure the length is the index of the missing or bad byte, so callers reread that byte
    // as a new lead: E2 82 41 gives {2, false}, and 0x41 is then read on its own.
    if (i + k >= s.size()) {
      return {k, false};
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    const bool in_range = k == 1 ? (c >= lower && c <= upper) : is_continuation(c);
    if (!in_range) {
      return {k, false};
    }
  }
  return {needed + 1, true};
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence seq = utf8_sequence_at(s, i);
    if (!seq.valid) {
      return false;
    }
    i += seq.length;
  }
  return true;
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  std::size_t i = 0;
  while (i < input.size()) {
    // Copy the longest run that needs no encoding in one go.
    const std::size_t run = plain_run_length(input.substr(i), set);
    out.append(input.data() + i, run);
    i += run;
    if (i == input.size()) {
      break;
    }
    const auto c = static_cast<unsigned char>(input[i]);
    // An ASCII byte that ended the plain run is encoded alone; a valid non-ASCII sequence is
    // encoded byte by byte, so é (C3 A9) becomes "%C3%A9".
    if (c < 0x80) {
      append_encoded_byte(out, c);
      ++i;
      continue;
    }
    const Utf8Sequence seq = utf8_sequence_at(input, i);
    if (seq.valid) {
      for (std::size_t k = 0; k < seq.length; ++k) {
        append_encoded_byte(out, static_cast<unsigned char>(input[i + k]));
      }
    } else {
      out.append(encoded_replacement);
    }
    i += seq.length;
  }
}

void append_percent_decoded(std::string& out, std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    const std::size_t percent = input.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(input.substr(i));
      return;
    }
    out.append(input.substr(i, percent - i));
    // Decoding needs two hex digits after the "%". Otherwise the "%" is kept as it is and the scan
    // resumes just after it, so "%4" stays "%4" and "%%41" becomes "%A".
    if (percent + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[percent + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[percent + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[percent + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(input[percent + 2]))));
      i = percent + 3;
    } else {
      out.push_back('%');
      i = percent + 1;
    }
  }
}

void append_utf8_with_replacement(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) {
      ++run;
    }
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i == bytes.size()) {
      break;
    }
    const Utf8Sequence seq = utf8_sequence_at(bytes, i);
    if (seq.valid) {
      out.append(bytes.substr(i, seq.length));
    } else {
      out.append(replacement);
    }
    i += seq.length;
  }
}

}  // namespace pomelark::url
