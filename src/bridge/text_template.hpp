// Filling the bridge's fixed texts (answers, the page call, the failure line).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pomelark::bridge {

// `pattern` with each "{}" replaced, in order, by the next of `values`. The patterns are our own
// constants, so a count that does not match is a programming error (asserted), not an input error.
std::string fill_template(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace pomelark::bridge
