// The system-opener plugin "opener" and the launcher it runs.
#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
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

// A launcher that runs: what its end is told to, and how to name it then.
struct Launch {
  std::string command_line;
  OpenDone done;
};

// Main thread, from the main loop, once the launcher has ended; GLib has reaped it by then.
void launcher_ended_cb(GPid, gint wait_status, gpointer data) {
  Launch& launch = *static_cast<Launch*>(data);
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
    launch.done({});
  } else {
    launch.done(tl::unexpected(
        OpenError{"Launcher " + launch.command_line + " failed with " + exit_text(wait_status)}));
  }
}

void delete_launch_cb(gpointer data) { delete static_cast<Launch*>(data); }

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

void system_open(const OpenerState& opener, std::string_view url, OpenDone done) {
  // The URL is one argument vector entry, never a shell word: nothing in it is interpreted.
  std::string argument(url);
  std::string launcher = opener.launcher;
  char* argv[] = {launcher.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    done(system_error(error));
    return;
  }
  pid_t child = 0;
  int error = null_streams(&actions);
  if (error == 0) {
    error = posix_spawnp(&child, launcher.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    done(system_error(error));
    return;
  }
  // A launcher may run for as long as the browser it starts (xdg-open does so where no browser runs
  // yet): the window must go on meanwhile. GLib's child watch reaps the launcher when it ends and
  // reports it on the main thread.
  auto* launch = new Launch{in_quotes(launcher) + " " + in_quotes(url), std::move(done)};
  g_child_watch_add_full(G_PRIORITY_DEFAULT, child, launcher_ended_cb, launch, delete_launch_cb);
}

const std::vector<std::string>& system_file_schemes() {
  static const std::vector<std::string> schemes = [] {
    std::vector<std::string> found;
    for (const char* const* scheme = g_vfs_get_supported_uri_schemes(g_vfs_get_default()); *scheme != nullptr;
         ++scheme) {
      std::string lower(*scheme);
      std::ranges::transform(lower, lower.begin(), g_ascii_tolower);
      found.push_back(std::move(lower));
    }
    return found;
  }();
  return schemes;
}

}  // namespace pomelark::shell
