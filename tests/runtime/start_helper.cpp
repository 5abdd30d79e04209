// A program that tells, on the descriptor its first argument names, what the runtime's
// process start left it: descriptors 0, 1 and 2, the broken-pipe signal, and the descriptor
// a new socket gets. It deliberately uses nothing of process.cpp, so it also shows that the
// start-up code is linked into a program that does not ask for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/runtime/socket.hpp"

namespace {

std::string describe_descriptor(int fd) {
  struct stat opened = {};
  struct stat null_device = {};
  if (::fstat(fd, &opened) != 0) return "closed";
  if (::stat("/dev/null", &null_device) != 0) return "no /dev/null to compare with";
  const bool is_null = S_ISCHR(opened.st_mode) && opened.st_rdev == null_device.st_rdev;
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  return std::string(is_null ? "/dev/null" : "another file") +
         (mode == O_RDWR ? " read-write" : " not read-write");
}

std::string describe_broken_pipe() {
  struct sigaction current = {};
  ::sigaction(SIGPIPE, nullptr, &current);
  return current.sa_handler == SIG_IGN ? "ignored" : "not ignored";
}

std::string describe_new_socket() {
  auto listener = pomelark::runtime::listen_tcp("127.0.0.1", 0, 1);
  if (!listener) return "failed: " + listener.error().text();
  return listener->fd() > 2 ? "above 2" : "at " + std::to_string(listener->fd());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string report;
  for (int fd = 0; fd <= 2; ++fd)
    report += "fd " + std::to_string(fd) + ": " + describe_descriptor(fd) + "\n";
  report += "SIGPIPE: " + describe_broken_pipe() + "\n";
  report += "new socket: " + describe_new_socket() + "\n";
  const int report_fd = std::atoi(argv[1]);
  return ::write(report_fd, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
}
