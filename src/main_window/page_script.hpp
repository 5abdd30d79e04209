// Script texts the program puts into the site's pages.
#pragma once

#include <string>
#include <string_view>

namespace pomelark {

// `text` as a double-quoted script string literal. Printable ASCII stays as it is (the single quote
// too); '"' and '\' are escaped; NUL is \0; tab, line feed and carriage return are \t, \n, \r; the
// other C0 controls and DEL take the \u{hex} form. Characters above U+007F never reach it (origin texts
// are ASCII); were one to, it would stay as it is.
std::string quote_script_string(std::string_view text);

}  // namespace pomelark
