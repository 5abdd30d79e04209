/*
 * Fills each "{}" of a pattern, left to right, with the next value, copying values in unescaped
 * and exactly as given.
 */
#include "src/bridge/text_template.hpp"

#include <cassert>

namespace pomelark::bridge {

std::string fill_template(std::string_view pattern, std::initializer_list<std::string_view> values) {
  constexpr std::string_view slot = "{}";
  std::string text;
  const auto* value = values.begin();
  // Each search starts at the front of the pattern's remainder, never in the output, so a "{}"
  // inside a value is never filled again.
  for (std::size_t at = pattern.find(slot); at != std::string_view::npos; at = pattern.find(slot)) {
    assert(value != values.end() && "more slots than values");
    text.append(pattern.substr(0, at));
    text.append(*value++);
    pattern.remove_prefix(at + slot.size());
  }
  assert(value == values.end() && "more values than slots");
  text.append(pattern);
  return text;
}

}  // namespace pomelark::bridge
