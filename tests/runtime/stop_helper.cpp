// A program that stops in the way its first argument names, for the stop tests to watch from
// outside. Before each stop it announces on standard output, as
//   report <thread name>|<thread id>|<line>|<column>|<message>
// what the report on standard error must say; other output lines are results to check.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/runtime/stop.hpp"
#include "platform/runtime/thread.hpp"

extern "C" void call_through_c_frame(void (*callback)(void));

namespace {

using namespace pomelark::runtime;

[[noreturn]] void announced_stop(std::string_view message,
                                 std::source_location where = std::source_location::current()) {
  std::printf("report %s|%ld|%u|%u|%.*s\n", current_thread_name().c_str(), static_cast<long>(::gettid()),
              static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
              static_cast<int>(message.size()), message.data());
  stop(message, where);
}

void stop_from_c_callback() { announced_stop("the check inside the C callback failed"); }

void join_stopping_thread(ThreadOptions options) {
  auto handle =
      start_thread(std::move(options), []() -> int { announced_stop("the worker's check failed"); });
  if (!handle) {
    std::printf("start failed: %s\n", handle.error().diagnostic().c_str());
    return;
  }
  auto joined = std::move(*handle).join();
  if (!joined)
    std::printf("join failed: %s\n", joined.error().diagnostic().c_str());
  else if (*joined)
    std::printf("join: value %d\n", **joined);
  else
    std::printf("join: ThreadFailed: %s\n", joined->error().message.c_str());
}

int stop_on_main() {
  // Standard output is a pipe, so this stays in the buffer: only a flush brings it out.
  std::printf("output still in the buffer\n");
  announced_stop("the main check failed");
}

int stop_on_main_inside_c_frame() {
  // Also inside catch_stop: on the main thread a stop must end the process, never unwind.
  auto caught = catch_stop([] { call_through_c_frame(stop_from_c_callback); });
  std::printf("catch_stop returned: %s\n", caught ? "value" : caught.error().message.c_str());
  return 0;
}

int stop_on_named_thread() {
  join_stopping_thread({.name = "configuration worker", .stack_size = {}});
  return 0;
}

int stop_on_unnamed_thread() {
  join_stopping_thread({});
  return 0;
}

int stop_on_thread_then_main() {
  join_stopping_thread({.name = "first", .stack_size = {}});
  announced_stop("the main check failed after the worker's");
}

int print_main_thread_names() {
  char system_name[16] = {};
  ::pthread_getname_np(::pthread_self(), system_name, sizeof system_name);
  std::printf("runtime name: %s\nsystem name: %s\n", current_thread_name().c_str(), system_name);
  return 0;
}

struct Mode {
  std::string_view name;
  int (*run)();
};

constexpr Mode MODES[] = {
    {"main", stop_on_main},
    {"main-inside-c-frame", stop_on_main_inside_c_frame},
    {"named-thread", stop_on_named_thread},
    {"unnamed-thread", stop_on_unnamed_thread},
    {"thread-then-main", stop_on_thread_then_main},
    {"names", print_main_thread_names},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view wanted = argc > 1 ? argv[1] : "";
  for (const Mode& mode : MODES) {
    if (mode.name == wanted) return mode.run();
  }
  std::fprintf(stderr, "unknown mode '%.*s'\n", static_cast<int>(wanted.size()), wanted.data());
  return 2;
}
