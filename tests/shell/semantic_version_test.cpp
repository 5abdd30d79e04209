/*
 * Tests parse_semantic_version on valid texts and on invalid ones. Each valid text must parse to
 * the expected major, minor and patch numbers and pre-release and build identifiers, and text()
 * must give the input back exactly. Each invalid text must be rejected with a non-empty error
 * name. The invalid list covers missing or extra numeric parts, leading zeros in numbers, empty or
 * badly charactered identifiers, stray prefixes and spaces, and a major number one past the
 * largest 64-bit unsigned value.
 */
#include "platform/shell/semantic_version.hpp"

#include <gtest/gtest.h>

namespace pomelark::shell {
namespace {

struct ValidCase {
  const char* text;
  SemanticVersion version;
};

TEST(SemanticVersion, ValidForms) {
  // Build identifiers keep leading zeros, as in 001, and pre-release identifiers may start with
  // zero when they are not purely numeric, as in 0A. The last case is the largest 64-bit unsigned
  // value, 2^64 - 1.
  const std::vector<ValidCase> cases = {
      {"0.1.0", {0, 1, 0, {}, {}}},
      {"1.2.3", {1, 2, 3, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
      {"1.0.0-alpha+001", {1, 0, 0, {"alpha"}, {"001"}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
      {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed) << parsed.error().diagnostic();
    EXPECT_EQ(*parsed, c.version);
    // A round trip: text() must rebuild the exact input, so parsing has to keep identifiers as
    // written.
    EXPECT_EQ(parsed->text(), c.text);
  }
}

TEST(SemanticVersion, InvalidForms) {
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.1.1",
                           "1.01.1",
                           "1.1.01",
                           "1.2.3-0123",
                           "1.2.3-0123.0123",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-+",
                           "1.2.3-alpha..1",
                           "1.2.3+meta..data",
                           "1.2.3-alpha_beta",
                           "+invalid",
                           "-invalid",
                           "alpha.beta",
                           "1.2.3.DEV",
                           "1.2-SNAPSHOT",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "18446744073709551616.0.0",
                           "1..3",
                           "1.2.a"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_semantic_version(text);
    // ASSERT stops the case before error() is read; parsed->text() shows in the message only when
    // parsing wrongly succeeded.
    ASSERT_FALSE(parsed) << parsed->text();
    EXPECT_FALSE(parsed.error().name.empty());
  }
}

}  // namespace
}  // namespace pomelark::shell
