// Threads of this process stopped where they stand, as a scheduler that has not run them yet would
// leave them, and let go again: the listener's tests make a connection thread that "has not run" for
// as long as they look.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <vector>

namespace pomelark::bridge::test_support {

// The threads of this process that wait in a receive now, by their system ids: the connection threads
// that read their request lines, in a process whose other threads receive nothing.
std::vector<pid_t> threads_in_receive();

// Waits until exactly `count` threads wait in a receive, and gives them; empty when `patience` ran out.
std::vector<pid_t> wait_for_threads_in_receive(std::size_t count,
                                               std::chrono::seconds patience = std::chrono::seconds(30));

// A frozen thread runs a signal handler that waits until the thaw; a receive it was in returns
// "interrupted" afterwards, which the runtime retries. One freezer at a time.
class ThreadFreezer {
 public:
  ThreadFreezer();
  // Thaws every thread still frozen.
  ~ThreadFreezer();
  ThreadFreezer(const ThreadFreezer&) = delete;
  ThreadFreezer& operator=(const ThreadFreezer&) = delete;

  // Returns once the thread is frozen; false when it could not be signalled.
  bool freeze(pid_t thread);
  void thaw_all();

 private:
  struct sigaction saved_ = {};
  std::size_t frozen_ = 0;
};

}  // namespace pomelark::bridge::test_support
