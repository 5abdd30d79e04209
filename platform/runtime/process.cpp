#include "platform/runtime/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime/thread_record.hpp"

// The link option that pomelark_runtime gives every program that links it (-u with this
// name) makes the linker take this object out of the static archive even when the program
// uses nothing else of it; the start-up constructor below comes with it.
extern "C" {
extern const char pomelark_runtime_process_start_anchor;
[[gnu::used]] const char pomelark_runtime_process_start_anchor = 0;
}

namespace pomelark::runtime {

namespace {

// A descriptor left closed by whoever started us would be handed to the next file or socket
// we open, and our messages would end up in it. /dev/null fills the gap; the loop goes up
// from 0, so each open takes the lowest free number, the one being filled.
void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) std::abort();
    if (opened != fd) {
      if (::dup2(opened, fd) < 0) std::abort();
      ::close(opened);
    }
  }
}

// A write to a socket whose peer has gone must fail with EPIPE, not kill the process.
void ignore_broken_pipe() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) std::abort();
}

// Priority 101, the first one open to programs: this runs before the static initialisers
// of every other object in the program, so nothing of ours can open a file into 0, 1 or 2.
[[gnu::constructor(101)]] void start_process_before_main() { process_start(); }

}  // namespace

void process_start() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  open_missing_standard_descriptors();
  ignore_broken_pipe();
  // Only our own record says "main": on Linux the main thread's system name is the name
  // that ps, top and pkill show for the whole process, so it keeps the program's name.
  detail::ThreadRecord& record = detail::current_thread_record();
  record.name = "main";
  record.is_main = true;
}

// _exit rather than exit: exit runs static destructors and atexit handlers while other
// threads (the listener, connection threads, the toolkit's own) still run and may be using
// those very objects. Standard output is the one buffer whose contents we owe the user;
// standard error is unbuffered.
void exit_process(int status) {
  std::fflush(stdout);
  ::_exit(status);
}

void write_stderr(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to report that standard error failed
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace pomelark::runtime
