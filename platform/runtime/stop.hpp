// Stops: the end of a thread whose check failed, with a report on standard error.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace pomelark::runtime {

// Exit status of a stop on the main thread.
inline constexpr int STOP_EXIT_STATUS = 101;

// Writes the stop report for the calling thread (one write to descriptor 2) and ends:
// on the main thread, standard output is flushed and the process exits with
// STOP_EXIT_STATUS; on any other thread only that thread ends, its start_thread body
// is abandoned and its join gives ThreadFailed with the message.
// Safe to call from any thread, also from inside a GTK callback on the main thread
// (it never unwinds through a C frame there).
[[noreturn]] void stop(std::string_view message,
                       std::source_location where = std::source_location::current());

// The report stop() writes, without writing it; `first` adds the backtrace hint line.
std::string stop_report(std::string_view thread_name, long thread_id, std::string_view message,
                        const std::source_location& where, bool first);

}  // namespace pomelark::runtime
