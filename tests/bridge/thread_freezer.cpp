#include "tests/bridge/thread_freezer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace pomelark::bridge::test_support {

namespace {

// A signal that nothing else in the tests uses.
constexpr int FREEZE_SIGNAL = SIGUSR2;

// The handler's two pipes: it writes a byte to say that it is frozen and reads one to thaw. Only
// async-signal-safe calls in it. Made once and never closed, so that a handler still on its way out
// never reads from a number that names another file by then.
int frozen_pipe[2] = {-1, -1};
int thaw_pipe[2] = {-1, -1};

void freeze_cb(int) {
  const int saved_errno = errno;
  char byte = 0;
  while (::write(frozen_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  while (::read(thaw_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

// The system call that the thread waits in, from /proc; -1 when it runs or cannot be read.
long system_call_of(const char* thread) {
  const std::string path = std::string("/proc/self/task/") + thread + "/syscall";
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return -1;
  long call = -1;
  if (std::fscanf(file, "%ld", &call) != 1) call = -1;  // "running"
  std::fclose(file);
  return call;
}

}  // namespace

// glibc's recv is the recvfrom system call on Linux.
std::vector<pid_t> threads_in_receive() {
  std::vector<pid_t> receiving;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return receiving;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    if (system_call_of(entry->d_name) == SYS_recvfrom) {
      receiving.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
  }
  ::closedir(tasks);
  return receiving;
}

std::vector<pid_t> wait_for_threads_in_receive(std::size_t count, std::chrono::seconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::vector<pid_t> receiving = threads_in_receive();
    if (receiving.size() == count) return receiving;
    if (std::chrono::steady_clock::now() > give_up) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ThreadFreezer::ThreadFreezer() {
  if (frozen_pipe[0] < 0 && (::pipe2(frozen_pipe, O_CLOEXEC) != 0 || ::pipe2(thaw_pipe, O_CLOEXEC) != 0)) {
    std::abort();
  }
  struct sigaction freezing = {};
  freezing.sa_handler = freeze_cb;
  sigemptyset(&freezing.sa_mask);
  freezing.sa_flags = 0;  // no SA_RESTART: the receive returns EINTR once thawed, as a real signal makes it
  ::sigaction(FREEZE_SIGNAL, &freezing, &saved_);
}

ThreadFreezer::~ThreadFreezer() {
  thaw_all();
  ::sigaction(FREEZE_SIGNAL, &saved_, nullptr);
}

bool ThreadFreezer::freeze(pid_t thread) {
  if (::syscall(SYS_tgkill, ::getpid(), thread, FREEZE_SIGNAL) != 0) return false;
  char byte = 0;
  while (::read(frozen_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ++frozen_;
  return true;
}

void ThreadFreezer::thaw_all() {
  for (; frozen_ > 0; --frozen_) {
    const char byte = 0;
    while (::write(thaw_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace pomelark::bridge::test_support
