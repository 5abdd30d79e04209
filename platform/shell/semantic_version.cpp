// Semantic Versioning 2.0.0, section "Backus–Naur Form Grammar for Valid SemVer Versions":
// https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions
#include "platform/shell/semantic_version.hpp"

#include <limits>

namespace pomelark::shell {
namespace {

using Result = tl::expected<SemanticVersion, SemverError>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// <numeric identifier>: "0", or a positive digit followed by digits; it must fit 64 bits.
tl::expected<std::uint64_t, SemverError> parse_number(std::string_view digits) {
  if (digits.empty()) return tl::unexpected(SemverError{"empty version number"});
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return tl::unexpected(SemverError{"unexpected character in version number"});
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow test before multiplying: value*10 + digit fits only if value ≤ (max − digit)/10.
    // For 1844674407370955161, digit 5 passes and gives exactly the maximum; digit 6 fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return tl::unexpected(SemverError{"version number exceeds 64 bits"});
    value = value * 10 + digit;
  }
  // Checked after the loop, so "0a" reports the bad character first; "0" passes, "01" fails.
  if (digits.size() > 1 && digits[0] == '0')
    return tl::unexpected(SemverError{"leading zero in a version number"});
  return value;
}

// Dot-separated identifiers: none empty, each of [0-9A-Za-z-]. In a pre-release a numeric
// identifier takes no leading zero; build metadata allows them.
tl::expected<std::vector<std::string>, SemverError> parse_identifiers(std::string_view text,
                                                                      bool pre_release) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = text.find('.');
    auto piece = text.substr(0, dot);
    // Catches "a..b", a trailing dot, and nothing after the "-" or "+".
    if (piece.empty()) return tl::unexpected(SemverError{"empty identifier"});
    bool numeric = true;
    for (char c : piece) {
      if (!is_identifier_char(c)) return tl::unexpected(SemverError{"unexpected character in identifier"});
      numeric = numeric && is_digit(c);
    }
    // Build metadata skips this rule: "1.0.0+001" parses, "1.0.0-01" does not.
    if (pre_release && numeric && piece.size() > 1 && piece[0] == '0')
      return tl::unexpected(SemverError{"leading zero in a numeric pre-release identifier"});
    out.emplace_back(piece);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string SemverError::diagnostic() const { return "invalid semantic version: " + std::string(name); }

std::string SemanticVersion::text() const {
  // For any text that parse_semantic_version accepted, this rebuilds the same text. The numbers
  // carry no leading zeros and the identifiers are kept verbatim.
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  auto join = [&out](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The first identifier takes the lead sign, the rest a dot; an empty list adds nothing.
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  join('-', pre_release);
  join('+', build_metadata);
  return out;
}

Result parse_semantic_version(std::string_view text) {
  if (text.empty()) return tl::unexpected(SemverError{"empty version"});
  SemanticVersion version;
  // Build metadata is split off first because it may itself hold "-" ("1.0.0+a-b"). A second "+"
  // stays in it and fails as an unexpected character.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return tl::unexpected(build.error());
    version.build_metadata = std::move(*build);
    text = text.substr(0, plus);
  }
  // A "-" inside the core would be an unexpected character; the first one starts the pre-release.
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return tl::unexpected(pre.error());
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return tl::unexpected(SemverError{"expected three version numbers"});
    auto number = parse_number(text.substr(0, dot));
    if (!number) return tl::unexpected(number.error());
    *parts[i] = *number;
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return version;
}

}  // namespace pomelark::shell
