#include "platform/runtime/stop.hpp"

#include <unistd.h>

#include <atomic>

#include "platform/runtime/process.hpp"
#include "platform/runtime/thread.hpp"
#include "platform/runtime/thread_record.hpp"

namespace pomelark::runtime {

namespace {

constexpr std::string_view BACKTRACE_HINT =
    "note: run the program under gdb with `break pomelark::runtime::stop` to see a backtrace\n";

// Set by the first report of the process, whichever thread writes it.
std::atomic<bool> reported_before{false};

// Source locations carry the compiler's path, absolute under CMake; reports name files
// relative to the checkout, as a developer reads them in the tree.
std::string_view relative_to_source_root(std::string_view file) {
#ifdef POMELARK_SOURCE_ROOT
  constexpr std::string_view root = POMELARK_SOURCE_ROOT "/";
  if (file.starts_with(root)) file.remove_prefix(root.size());
#endif
  return file;
}

}  // namespace

std::string stop_report(std::string_view thread_name, long thread_id, std::string_view message,
                        const std::source_location& where, bool first) {
  std::string report = "\nthread '";
  report += thread_name;
  report += "' (" + std::to_string(thread_id) + ") stopped at ";
  report += relative_to_source_root(where.file_name());
  report += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
  report += message;
  report += "\n";
  if (first) report += BACKTRACE_HINT;
  return report;
}

void detail::write_stop_report(std::string_view message, const std::source_location& where) {
  const bool first = !reported_before.exchange(true);
  write_stderr(stop_report(current_thread_name(), static_cast<long>(::gettid()), message, where, first));
}

void stop(std::string_view message, std::source_location where) {
  detail::write_stop_report(message, where);
  const detail::ThreadRecord& record = detail::current_thread_record();
  if (!record.is_main && record.stop_catchers > 0) throw detail::StopUnwind{std::string(message)};
  exit_process(STOP_EXIT_STATUS);
}

}  // namespace pomelark::runtime
