/*
 * Runs a helper program as a child and collects its output and end. Each public function makes
 * pipes, lists the child's descriptor changes in a SpawnSetup, spawns, closes the parent's write
 * ends, drains the read ends with read_all and only then reaps with wait_for. Closing the write
 * ends first matters: while the parent holds one, read_all never sees end of file. Draining before
 * waiting matters too: a child that fills a pipe no one reads would block and never exit.
 */
#include "tests/runtime/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace pomelark::runtime::test_support {

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

// Both ends close-on-exec and above `lowest`, so that a dup2 onto a low number in the child
// never finds its source already sitting there (dup2 onto itself would keep close-on-exec).
Pipe make_pipe(int lowest) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  // The originals from pipe2 are closed, so only the copies at `lowest` or above remain.
  Pipe made{::fcntl(ends[0], F_DUPFD_CLOEXEC, lowest), ::fcntl(ends[1], F_DUPFD_CLOEXEC, lowest)};
  ::close(ends[0]);
  ::close(ends[1]);
  return made;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // These defaults only apply because POSIX_SPAWN_SETSIGDEF is set below. Only SIGPIPE is
    // listed.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }

  pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The vector must end with nullptr. posix_spawn takes non-const char pointers, hence the cast.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    // This is posix_spawn, not posix_spawnp, so argv[0] must be a path. No PATH search is done.
    // The call returns its error number instead of setting errno.
    if (const int failed = ::posix_spawn(&child, args[0], &actions_, &attributes_, args.data(), environ)) {
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
    }
    return child;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Reads every given descriptor to its end, side by side, so that a child filling one pipe
// cannot block while we wait on the other; closes them.
void read_all(std::vector<std::pair<int, std::string*>> sources) {
  while (!sources.empty()) {
    std::vector<pollfd> polled;
    for (const auto& [fd, sink] : sources) polled.push_back({fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::strerror(errno));
    }
    // Walks backwards so that erasing entry i leaves the indexes of the entries not yet visited
    // unchanged.
    for (std::size_t i = polled.size(); i-- > 0;) {
      if (polled[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(polled[i].fd, chunk, sizeof chunk);
      // The descriptor stays in `sources`, so the next poll reports it again.
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        sources[i].second->append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      ::close(sources[i].first);
      sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void wait_for(pid_t child, ChildOutcome& outcome) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  // For a child that has ended, only one of these holds. The other field keeps its default of -1
  // or 0.
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

}  // namespace

ChildOutcome run_child(const std::vector<std::string>& argv) {
  // Both pipes are placed at 10 or above, so neither write end is already sitting on 1 or 2.
  const Pipe out = make_pipe(10);
  const Pipe err = make_pipe(10);
  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(setup.actions(), out.write_end, 1);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err.write_end, 2);
  const pid_t child = setup.spawn(argv);
  ::close(out.write_end);
  ::close(err.write_end);
  ChildOutcome outcome;
  read_all({{out.read_end, &outcome.out}, {err.read_end, &outcome.err}});
  wait_for(child, outcome);
  return outcome;
}

ChildOutcome run_child_without_standard_descriptors(const std::vector<std::string>& argv, int report_fd) {
  // The pipe is placed above report_fd, so the dup2 below always moves it.
  const Pipe report = make_pipe(report_fd + 1);
  SpawnSetup setup;
  ::posix_spawn_file_actions_adddup2(setup.actions(), report.write_end, report_fd);
  // File actions run in order: the report is already on report_fd, which must be above 2, before
  // 0, 1 and 2 are closed.
  for (int fd = 0; fd <= 2; ++fd) ::posix_spawn_file_actions_addclose(setup.actions(), fd);
  const pid_t child = setup.spawn(argv);
  ::close(report.write_end);
  ChildOutcome outcome;
  // Standard error is not captured here, so outcome.err stays empty.
  read_all({{report.read_end, &outcome.out}});
  wait_for(child, outcome);
  return outcome;
}

}  // namespace pomelark::runtime::test_support
