// What the runtime knows about the calling thread, and how a stop leaves it. Private to the
// runtime library: nothing outside platform/runtime includes this header.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace pomelark::runtime::detail {

struct ThreadRecord {
  // The full name; the system's copy (pthread_setname_np) keeps only 15 bytes of it.
  std::optional<std::string> name;
  // The process's initial thread, which runs main and the event loop. A stop there never
  // unwinds: the event loop's C frames may lie between the stop and any handler.
  bool is_main = false;
  // How many handlers on this thread wait for a stop (the thread trampoline, catch_stop).
  // A thread that nobody started through start_thread has none, and a stop there cannot
  // unwind safely, so it ends the process as on the main thread.
  int stop_catchers = 0;
};

// The calling thread's record; created empty on first use in each thread.
ThreadRecord& current_thread_record();

// Thrown by stop() on a thread whose stop is caught; deliberately not a std::exception, so
// that a `catch (const std::exception&)` in the body does not swallow a stop.
struct StopUnwind {
  std::string message;
};

// Writes the calling thread's stop report (one write); the first report of the process
// carries the backtrace hint.
void write_stop_report(std::string_view message, const std::source_location& where);

}  // namespace pomelark::runtime::detail
