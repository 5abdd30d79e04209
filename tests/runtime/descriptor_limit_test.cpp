// Raising the soft limit on open descriptors. Each case runs in a child process of its own, which sets
// the limits it starts from: a test process that lowered its own hard limit could not raise it again.
#include "platform/runtime/descriptor_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

struct LimitCase : test_support::NamedCase {
  rlim_t soft;
  rlim_t hard;
  std::size_t cap;
  std::size_t raised;  // the soft limit afterwards; the hard limit stays as it was
};

class RaiseDescriptorLimit : public ::testing::TestWithParam<LimitCase> {};

constexpr int CANNOT_START = 77;

// In the child: 0 when raise_descriptor_limit gave and left what the case expects.
int raise_in_child(const LimitCase& test) {
  const rlimit start = {test.soft, test.hard};
  if (::setrlimit(RLIMIT_NOFILE, &start) != 0) return CANNOT_START;
  const std::size_t given = raise_descriptor_limit(test.cap);
  rlimit after = {};
  if (::getrlimit(RLIMIT_NOFILE, &after) != 0) return 3;
  if (given != test.raised || descriptor_limit() != test.raised) return 4;
  if (after.rlim_cur != test.raised || after.rlim_max != test.hard) return 5;
  return 0;
}

TEST_P(RaiseDescriptorLimit, RaisesTheSoftLimitToTheHardOneUpToTheCap) {
  const LimitCase& test = GetParam();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(raise_in_child(test));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == CANNOT_START) {
    GTEST_SKIP() << "this process may not set a hard limit of " << test.hard << " (CAP_SYS_RESOURCE)";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not read back, 4: wrong limit given, 5: wrong limits left";
}

const LimitCase LIMIT_CASES[] = {
    {"desktop_default_raised_to_the_hard_limit", 1024, 4096, DESCRIPTOR_LIMIT_CAP, 4096},
    {"hard_limit_above_the_cap", 1024, 200000, DESCRIPTOR_LIMIT_CAP, DESCRIPTOR_LIMIT_CAP},
    {"smaller_cap", 1024, 4096, 2000, 2000},
    {"already_at_the_hard_limit", 4096, 4096, DESCRIPTOR_LIMIT_CAP, 4096},
    {"never_lowered_to_the_cap", 3000, 4096, 2000, 3000},
};

INSTANTIATE_TEST_SUITE_P(Cases, RaiseDescriptorLimit, ::testing::ValuesIn(LIMIT_CASES),
                         test_support::case_name);

}  // namespace
}  // namespace pomelark::runtime
