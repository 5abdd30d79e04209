// Semantic versions (https://semver.org/spec/v2.0.0.html): the package information's version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace pomelark::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;     // dot-separated identifiers after "-"
  std::vector<std::string> build_metadata;  // dot-separated identifiers after "+"

  std::string text() const;
  // Equality of all five parts (build metadata included, unlike precedence).
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct SemverError {
  std::string_view name;  // what failed, e.g. "leading zero in a numeric identifier"
  std::string diagnostic() const;
};

tl::expected<SemanticVersion, SemverError> parse_semantic_version(std::string_view text);

}  // namespace pomelark::shell
