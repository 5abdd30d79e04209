// UTF-8 text that arrives from outside the process: validation, and cutting it short without breaking
// a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace pomelark::runtime {

// True when `bytes` is well-formed UTF-8 (RFC 3629, section 4): no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a multi-byte
// sequence: a character is kept whole or left out, never cut in two.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace pomelark::runtime
