// What a program linking the runtime finds when its main begins.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/child_process.hpp"
#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

using test_support::ChildOutcome;

struct StartCase : test_support::NamedCase {
  bool standard_descriptors_closed;
  std::string report;
};

class ProcessStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ProcessStart, LeavesStandardDescriptorsUsableAndBrokenPipesIgnored) {
  const StartCase& test = GetParam();
  // When descriptors are closed, the helper is told to report on descriptor 3, the same number the
  // pipe is placed on. Otherwise it reports on standard output, descriptor 1. In both cases the
  // report ends up in outcome.out.
  const ChildOutcome outcome =
      test.standard_descriptors_closed
          ? test_support::run_child_without_standard_descriptors({POMELARK_START_HELPER, "3"}, 3)
          : test_support::run_child({POMELARK_START_HELPER, "1"});

  EXPECT_EQ(outcome.signal, 0);
  // On failure this prints the child's standard error. It is empty in the closed case, where it is
  // not captured.
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, test.report);
}

// Both reports expect SIGPIPE ignored, even though run_child starts the child with SIGPIPE at its
// default. The change has to come from the helper's own start-up.
const StartCase START_CASES[] = {
    {"closed_descriptors_are_opened_on_dev_null", true,
     "fd 0: /dev/null read-write\n"
     "fd 1: /dev/null read-write\n"
     "fd 2: /dev/null read-write\n"
     "SIGPIPE: ignored\n"
     "new socket: above 2\n"},
    // Standard input read-only on /dev/null, output and error on pipes: nothing is replaced.
    {"open_descriptors_are_left_alone", false,
     "fd 0: /dev/null not read-write\n"
     "fd 1: another file not read-write\n"
     "fd 2: another file not read-write\n"
     "SIGPIPE: ignored\n"
     "new socket: above 2\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessStart, ::testing::ValuesIn(START_CASES), test_support::case_name);

}  // namespace
}  // namespace pomelark::runtime
