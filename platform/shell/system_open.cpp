// The system-opener plugin "opener" and the launcher it runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "platform/runtime/system_error.hpp"
#include "platform/shell/shell.hpp"

extern char** environ;

namespace pomelark::shell {
namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string exit_text(int status) {
  if (WIFEXITED(status)) {
    return "exit status: " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "signal: " + std::to_string(WTERMSIG(status));
  }
  return "wait status: " + std::to_string(status);
}

tl::unexpected<OpenError> system_error(int code) {
  return tl::unexpected(OpenError{runtime::SystemError{code}.text()});
}

// The launcher's standard streams all read and write /dev/null, so it can neither block on our
// terminal nor write into our output.
int null_streams(posix_spawn_file_actions_t* actions) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (int error = posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_RDWR, 0); error != 0) {
      return error;
    }
  }
  return 0;
}

}  // namespace

Plugin system_opener_plugin() {
  Plugin plugin;
  plugin.name = "opener";
  // No page script: links with target "_blank" and modified clicks stay with the page and reach the
  // window's new-window hook, which decides where they open.
  plugin.on_navigation = [](const url::ParsedUrl&) { return true; };
  plugin.setup = []() -> tl::expected<std::shared_ptr<void>, std::string> {
    return std::shared_ptr<void>(std::make_shared<OpenerState>());
  };
  plugin.state_type = typeid(OpenerState);
  return plugin;
}

tl::expected<void, OpenError> system_open(const OpenerState& opener, std::string_view url) {
  // The URL is one argument vector entry, never a shell word: nothing in it is interpreted.
  std::string argument(url);
  std::string launcher = opener.launcher;
  char* argv[] = {launcher.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    return system_error(error);
  }
  pid_t child = 0;
  int error = null_streams(&actions);
  if (error == 0) {
    error = posix_spawnp(&child, launcher.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    return system_error(error);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return system_error(errno);
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return {};
  }
  return tl::unexpected(OpenError{"Launcher " + in_quotes(launcher) + " " + in_quotes(url) + " failed with " +
                                  exit_text(status)});
}

}  // namespace pomelark::shell
