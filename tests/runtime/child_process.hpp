// Runs one of the helper programs of these tests as a child process and collects what it
// leaves behind: its exit status and what it wrote.
#pragma once

#include <string>
#include <vector>

namespace pomelark::runtime::test_support {

struct ChildOutcome {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;        // the signal that ended it, or 0
  std::string out;       // standard output, or the report descriptor (see below)
  std::string err;       // standard error, when it was captured
};

// Standard input on /dev/null, standard output and error captured. The child starts with
// SIGPIPE at its default action, as a shell leaves it, whatever this test process did to
// its own: the child's start-up has to change it itself.
ChildOutcome run_child(const std::vector<std::string>& argv);

// Descriptors 0, 1 and 2 closed, and `report_fd` (above 2) the write end of a pipe whose
// contents become `out`.
ChildOutcome run_child_without_standard_descriptors(const std::vector<std::string>& argv, int report_fd);

}  // namespace pomelark::runtime::test_support
