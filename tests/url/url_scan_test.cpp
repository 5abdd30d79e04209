// The sixteen-bytes-at-a-time scans of checkers.hpp against plain byte-by-byte readings of the same rules,
// over strings of every length around the block size with each interesting byte at each place.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/url/checkers.hpp"
#include "platform/url/percent_encode.hpp"

namespace {

namespace url = pomelark::url;

// Bytes that some scan looks for, and some that none does.
const std::string interesting =
    std::string("\t\n\r ./%?#@:[]\\^`{}<>\"'|;=~Aaz0\x7f\x80\xff") + std::string(1, '\0');

// Strings of 'b' of every length up to 40 with one interesting byte at each place, and with two.
std::vector<std::string> samples() {
  std::vector<std::string> out;
  for (std::size_t length = 0; length <= 40; ++length) {
    out.emplace_back(length, 'b');
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : interesting) {
        std::string s(length, 'b');
        s[at] = c;
        out.push_back(s);
        if (at + 1 < length) {
          s[at + 1] = '.';
          out.push_back(s);
          s[at + 1] = '/';
          out.push_back(s);
        }
      }
    }
  }
  return out;
}

std::size_t reference_plain_run_length(std::string_view s, url::EncodeSet set) {
  std::size_t i = 0;
  while (i < s.size() && !url::in_encode_set(set, static_cast<unsigned char>(s[i]))) {
    ++i;
  }
  return i;
}

std::size_t reference_plain_path_length(std::string_view s, bool special) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '?' || c == '#') {
      return i;
    }
    if (url::in_encode_set(url::EncodeSet::path, static_cast<unsigned char>(c)) || (special && c == '\\')) {
      return std::string_view::npos;
    }
    const bool segment_start = i == 0 || s[i - 1] == '/';
    if (segment_start && (c == '.' || c == '%')) {
      return std::string_view::npos;
    }
  }
  return s.size();
}

std::size_t reference_authority_delimiter(std::string_view s, bool special) {
  const std::size_t at = s.find_first_of(special ? "/?#@:[]\\" : "/?#@:[]");
  return at == std::string_view::npos ? s.size() : at;
}

std::uint8_t reference_domain_classes(std::string_view s) {
  std::uint8_t seen = 0;
  for (char c : s) {
    seen |= url::byte_class(c);
  }
  return seen & (url::upper_alpha | url::domain_slow | url::forbidden_domain);
}

TEST(Scans, MatchByteByByteReadings) {
  const url::EncodeSet sets[] = {url::EncodeSet::c0_control, url::EncodeSet::fragment,
                                 url::EncodeSet::query,      url::EncodeSet::special_query,
                                 url::EncodeSet::path,       url::EncodeSet::userinfo};
  for (const std::string& s : samples()) {
    SCOPED_TRACE(::testing::PrintToString(s));
    for (url::EncodeSet set : sets) {
      ASSERT_EQ(url::plain_run_length(s, set), reference_plain_run_length(s, set)) << static_cast<int>(set);
    }
    for (bool special : {false, true}) {
      ASSERT_EQ(url::plain_path_length(s, special), reference_plain_path_length(s, special)) << special;
      ASSERT_EQ(url::find_authority_delimiter(s, 0, special), reference_authority_delimiter(s, special))
          << special;
    }
    ASSERT_EQ(url::has_tab_or_newline(s), s.find_first_of("\t\n\r") != std::string::npos);
    // '%' is both slow and forbidden in the table; the scan reports it as slow only, which is all the host
    // parser reads when a domain is slow.
    const std::uint8_t expected = reference_domain_classes(s);
    const std::uint8_t actual = url::domain_classes(s);
    ASSERT_EQ(actual & (url::upper_alpha | url::domain_slow),
              expected & (url::upper_alpha | url::domain_slow));
    if ((expected & url::domain_slow) == 0) {
      ASSERT_EQ(actual & url::forbidden_domain, expected & url::forbidden_domain);
    }
  }
}

}  // namespace
