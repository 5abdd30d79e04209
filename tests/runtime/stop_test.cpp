// Stops seen from outside: the report on a child's standard error and its exit status.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/child_process.hpp"
#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

using test_support::ChildOutcome;
using test_support::run_child;

// Must equal the file name that the stop report prints for the helper's stop sites, because
// expected_report builds every expected report from it.
constexpr std::string_view HELPER_SOURCE = "tests/runtime/stop_helper.cpp";
// Appended only to the first report of a process, so the second stop in the thread-then-main case
// must be printed without it.
constexpr std::string_view BACKTRACE_HINT =
    "note: run the program under gdb with `break pomelark::runtime::stop` to see a backtrace\n";

// The fields stay strings and are pasted unchanged into the expected report, so no number
// formatting has to agree with the helper's.
struct Announcement {
  std::string thread_name, thread_id, line, column, message;
};

struct HelperOutput {
  std::vector<Announcement> reports;  // in the order the stops were made
  std::vector<std::string> results;   // every other line
};

// See stop_helper.cpp for the "report name|tid|line|column|message" lines.
HelperOutput parse_helper_output(const std::string& out) {
  HelperOutput parsed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    constexpr std::string_view prefix = "report ";
    if (!line.starts_with(prefix)) {
      parsed.results.push_back(line);
      continue;
    }
    std::istringstream fields(line.substr(prefix.size()));
    Announcement report;
    std::getline(fields, report.thread_name, '|');
    std::getline(fields, report.thread_id, '|');
    std::getline(fields, report.line, '|');
    std::getline(fields, report.column, '|');
    // The message is read to the end of the line, so it may itself contain '|'. The four fields
    // before it may not.
    std::getline(fields, report.message);
    parsed.reports.push_back(report);
  }
  return parsed;
}

// For the example above, with first set, this gives "\nthread 'main' (1234) stopped at
// tests/runtime/stop_helper.cpp:40:3:\nthe main check failed\n" followed by the hint.
std::string expected_report(const Announcement& stop, bool first) {
  return "\nthread '" + stop.thread_name + "' (" + stop.thread_id + ") stopped at " +
         std::string(HELPER_SOURCE) + ":" + stop.line + ":" + stop.column + ":\n" + stop.message + "\n" +
         (first ? std::string(BACKTRACE_HINT) : "");
}

// exit_status is the child's expected status. results are the non-report lines the child must
// print on standard output, in order.
struct StopCase : test_support::NamedCase {
  const char* mode;
  int exit_status;
  std::vector<std::string> stopping_threads;  // the names the reports must give, in order
  std::vector<std::string> results;
};

class StopReport : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopReport, IsWrittenInFullAndEndsWhatItShould) {
  const StopCase& test = GetParam();
  const ChildOutcome outcome = run_child({POMELARK_STOP_HELPER, test.mode});

  // A stop must end the child with an exit status, not a signal. The exit status is meaningless
  // otherwise, so this check comes first.
  ASSERT_EQ(outcome.signal, 0) << outcome.err;
  EXPECT_EQ(outcome.exit_status, test.exit_status) << outcome.err;
  const HelperOutput output = parse_helper_output(outcome.out);
  // Compared exactly. In the main case, the buffered line shows up only if the stop flushed
  // standard output before ending.
  EXPECT_EQ(output.results, test.results);
  // Stops here on a count mismatch, so the loop below never indexes past stopping_threads.
  ASSERT_EQ(output.reports.size(), test.stopping_threads.size()) << outcome.out;
  std::string expected_err;
  for (std::size_t i = 0; i < output.reports.size(); ++i) {
    EXPECT_EQ(output.reports[i].thread_name, test.stopping_threads[i]);
    // Only the report at index 0 gets the backtrace hint.
    expected_err += expected_report(output.reports[i], i == 0);
  }
  // Standard error is compared whole, so any output beyond the reports fails the test.
  EXPECT_EQ(outcome.err, expected_err);
}

// A stop on the main thread exits 101. A stop on a worker only makes its join give ThreadFailed,
// so the child exits 0. Empty results in the c-frame case show that catch_stop never returned.
const StopCase STOP_CASES[] = {
    {"on_the_main_thread_exits_101_after_flushing_stdout",
     "main",
     101,
     {"main"},
     {"output still in the buffer"}},
    {"on_the_main_thread_inside_catch_stop_and_a_c_frame_exits_without_unwinding",
     "main-inside-c-frame",
     101,
     {"main"},
     {}},
    {"on_a_named_thread_ends_only_that_thread",
     "named-thread",
     0,
     {"configuration worker"},
     {"join: ThreadFailed: the worker's check failed"}},
    {"on_an_unnamed_thread_names_it_unnamed",
     "unnamed-thread",
     0,
     {"<unnamed>"},
     {"join: ThreadFailed: the worker's check failed"}},
    {"second_of_the_process_has_no_backtrace_hint",
     "thread-then-main",
     101,
     {"first", "main"},
     {"join: ThreadFailed: the worker's check failed"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StopReport, ::testing::ValuesIn(STOP_CASES), test_support::case_name);

// The main thread is "main" in reports, but keeps the program's name for ps, top and pkill.
TEST(MainThread, IsMainToTheRuntimeAndKeepsTheProgramNameForTheSystem) {
  const ChildOutcome outcome = run_child({POMELARK_STOP_HELPER, "names"});

  ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
  // The basename of the helper's path: the text after the last '/'.
  const std::string program =
      std::string(POMELARK_STOP_HELPER).substr(std::string(POMELARK_STOP_HELPER).rfind('/') + 1);
  // A system thread name holds at most 15 bytes, so only the first 15 bytes of the program name
  // are expected.
  EXPECT_EQ(outcome.out, "runtime name: main\nsystem name: " + program.substr(0, 15) + "\n");
}

}  // namespace
}  // namespace pomelark::runtime
