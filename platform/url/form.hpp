// application/x-www-form-urlencoded parsing: https://url.spec.whatwg.org/#urlencoded-parsing
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomelark::url {

// The (name, value) pairs of `query` in order: split at "&" with empty pieces skipped, each piece split at
// its first
// "=" (no "=": the value is empty), "+" read as a space, then percent-decoded, with byte sequences that are
// not UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace pomelark::url
