// Cases of the test tables carry a name, used as the test's name and when gtest prints them.
#pragma once

#include <ostream>
#include <string>

namespace pomelark::runtime::test_support {

struct NamedCase {
  const char* name;
};

// Found through the case types' base; without it gtest prints a case as a byte dump.
inline std::ostream& operator<<(std::ostream& out, const NamedCase& test) { return out << test.name; }

// For INSTANTIATE_TEST_SUITE_P: each instance is named after its case.
inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace pomelark::runtime::test_support
