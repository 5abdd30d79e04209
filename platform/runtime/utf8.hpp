// UTF-8 validation for text that arrives from outside the process.
#pragma once

#include <string_view>

namespace pomelark::runtime {

// True when `bytes` is well-formed UTF-8 (RFC 3629, section 4): no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

}  // namespace pomelark::runtime
