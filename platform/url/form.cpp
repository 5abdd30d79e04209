#include "platform/url/form.hpp"

#include <algorithm>

#include "platform/url/percent_encode.hpp"

namespace pomelark::url {

namespace {

// Steps 3.3-3.4 of the parser for one name or value: "+" to space, percent-decode, then UTF-8 decode without
// BOM (ill-formed sequences to U+FFFD).
std::string decode_form_component(std::string_view raw) {
  std::string decoded;
  if (raw.find('+') == std::string_view::npos) {
    append_percent_decoded(decoded, raw);
  } else {
    std::string spaced(raw);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    append_percent_decoded(decoded, spaced);
  }
  if (is_valid_utf8(decoded)) {
    return decoded;
  }
  std::string replaced;
  append_utf8_with_replacement(replaced, decoded);
  return replaced;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view sequence = query.substr(start, amp - start);
    start = amp + 1;
    // Step 3.1: empty pieces are skipped.
    if (sequence.empty()) {
      continue;
    }
    // Step 3.2: split at the first "="; without one, all of it is the name and the value is empty.
    const std::size_t equals = sequence.find('=');
    const std::string_view name = sequence.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
    pairs.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return pairs;
}

}  // namespace pomelark::url
