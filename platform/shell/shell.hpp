// The desktop shell: an application with web-view windows over GTK 4 and WebKitGTK 6.0.
//
// Threads: everything here runs on the main thread unless its declaration says "any thread".
// Operations on a window asked from another thread are posted to the main thread and never awaited;
// posts made by one thread run in the order they were made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/shell/config_record.hpp"
#include "platform/url/url.hpp"

namespace pomelark::shell {

// The shell's own name: its version command is named after it.
inline constexpr std::string_view SHELL_NAME = "Rind";

struct AppCore;  // the one application object that every handle refers to

// A cheap, copyable handle to the running application. Copies refer to one shared object and may be
// used from any thread. A default-constructed handle refers to no application: it finds no window and
// has no state.
class ShellHandle {
 public:
  ShellHandle() = default;
  explicit ShellHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// Any thread; cannot fail.
ShellHandle shell_clone_handle(const ShellHandle& handle);

// --- Builder, plugins, application ------------------------------------------------------------

class App;

using SetupHook = std::function<tl::expected<void, std::string>(App& app)>;  // error: its text form

// What a plugin brings: a name, its page script (added to every page, frames included), a navigation
// hook asked after the window's own hook allowed a navigation, and its state, made at build time.
struct Plugin {
  std::string name;
  std::optional<std::string> page_script;
  std::function<bool(const url::ParsedUrl&)> on_navigation;
  // Runs in shell_build; gives the plugin's state (stored by type for shell_lookup_state) or an error.
  std::function<tl::expected<std::shared_ptr<void>, std::string>()> setup;
  std::type_index state_type = typeid(void);
};

class Builder {
 public:
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

 private:
  Builder();
  struct Parts;
  std::unique_ptr<Parts> parts_;
  friend Builder shell_new_builder();
  friend void shell_add_plugin(Builder&, Plugin);
  friend void shell_set_setup_hook(Builder&, SetupHook);
  friend struct BuilderAccess;
};

// The shell's defaults: a 16-byte key from the system's random source for the page-to-host channel
// (a failure of the random source is a stop), the channel's start script, command handling that
// handles no command, a set-up hook that does nothing, the default application menu on, no plugins.
Builder shell_new_builder();
void shell_add_plugin(Builder& builder, Plugin plugin);
void shell_set_setup_hook(Builder& builder, SetupHook hook);

struct BuildError {
  std::string kind;  // e.g. "plugin", "gtk"
  std::string details;
  std::string diagnostic() const;  // names the kind and the details
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();
  // The application's own handle.
  const ShellHandle& handle() const;

 private:
  App();
  struct Parts;
  std::unique_ptr<Parts> parts_;
  friend struct AppAccess;
};

// Builds the application: initialises GTK, runs each plugin's setup, takes the record (identity,
// window icon, access control ...), installs the default application menu.
tl::expected<App, BuildError> shell_build(Builder&& builder, ConfigRecord&& record);

enum class RunEvent {
  ready,           // the event loop runs; the set-up hook has returned
  exit_requested,  // the last window closed or Quit was chosen
  exit,            // the process is about to end with status 0
};

// Runs the GTK main loop on the calling (main) thread and never returns: calls the set-up hook once
// when the loop is ready (an error from it is a stop, "Failed to setup app: {}" around
// "error encountered during setup hook: {}"), tells `on_event` what happens, and ends the process with
// status 0 when the last window has closed or Quit was chosen.
[[noreturn]] void shell_run(App&& app, std::function<void(RunEvent)> on_event);

// The state a plugin's setup made, found by its type through any handle; a missing state is a stop.
// Any thread (the state itself must be safe for the caller's use).
template <class State>
State& shell_lookup_state(const ShellHandle& handle);

// --- Windows ----------------------------------------------------------------------------------

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct StartScript {
  std::string source;
  bool main_frame_only = false;
};

enum class NewWindowAnswer { allow, create, deny };

// What the page asked of the new window, where it said so.
struct WindowFeatures {
  std::optional<double> x, y, width, height;
};

// The web view a download runs for; the hooks may ignore it.
struct WebViewRef {
  std::string label;
};

struct DownloadRequested {
  url::ParsedUrl url;
  std::filesystem::path destination;  // proposed by the web view; the hook may replace it
};
struct DownloadFinished {
  url::ParsedUrl url;
  std::optional<std::filesystem::path> path;  // the path written, if any
  bool success = false;
};
using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;

using NavigationHook = std::function<bool(const url::ParsedUrl& url)>;
using NewWindowHook = std::function<NewWindowAnswer(url::ParsedUrl url, WindowFeatures features)>;
using DownloadHook = std::function<bool(const WebViewRef& web_view, DownloadEvent& event)>;

struct WebWindowOptions {
  std::string label;
  url::ParsedUrl url;  // external: loaded from the network as it stands
  std::string title;
  LogicalSize content_size;
  std::optional<LogicalSize> min_content_size;
  std::vector<StartScript> start_scripts;
  // Called on the main thread, one call at a time. An empty hook lets navigations go on, denies new
  // windows and lets downloads go to the proposed destination.
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadHook on_download;
};

struct AppCore;

// A window of the shell with its web view. A cheap reference: holding or releasing it neither keeps
// the window open nor changes it; operations on a window that has closed do nothing. Any thread.
class WebWindow {
 public:
  WebWindow(std::shared_ptr<AppCore> core, std::uint64_t id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }
  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
  std::uint64_t id_ = 0;
  std::string label_;
};

struct ShellError {
  std::string text;
};

// Main thread. The window is visible, carries the configuration's window icon, registered under its
// label when this returns, and its web view loads `options.url`.
tl::expected<WebWindow, ShellError> create_web_window(App& owner, WebWindowOptions options);

// Any thread, under the shell's own lock.
std::optional<WebWindow> find_web_window(const ShellHandle& handle, std::string_view label);

// Any thread; posted to the main thread, never awaited.
tl::expected<void, ShellError> web_window_load_page(const WebWindow& window, url::ParsedUrl url);
tl::expected<void, ShellError> web_window_run_script(const WebWindow& window, std::string script);
// Brings a minimised window back.
tl::expected<void, ShellError> web_window_restore(const WebWindow& window);
// When the window is visible and not minimised: focus, front, application activated.
tl::expected<void, ShellError> web_window_give_focus(const WebWindow& window);

// --- Facilities ---------------------------------------------------------------------------------

// The system-opener plugin "opener": its state holds the launcher.
struct OpenerState {
  std::string launcher = "xdg-open";  // found on PATH
};
Plugin system_opener_plugin();

struct OpenError {
  std::string text;  // "Launcher {} failed with {}", or the system's error text
};
// What became of a hand-off: nothing to say, or why it failed.
using OpenDone = std::function<void(tl::expected<void, OpenError>)>;
// Main thread. Starts the launcher with `url` as its one argument (standard streams on /dev/null) and
// returns without waiting for it. `done` is called once, on the main thread: before system_open returns
// when the launcher cannot be started, else from the main loop once the launcher has ended (its end is
// collected there, so it leaves no zombie).
void system_open(const OpenerState& opener, std::string_view url, OpenDone done);

// The URI schemes that the system's file layer (GIO's virtual file system) serves on this machine, in
// lower case: "file" at least, and whatever its modules add (shares, devices, archives, the trash ...).
// Asked once, at the first call, and kept. Any thread.
const std::vector<std::string>& system_file_schemes();

// The user's standard folders; always present in the shell's state.
struct PathFacility {};
struct PathError {
  std::string text;
};
// The user's Downloads folder as the desktop names it (the XDG user directory for downloads) when it is
// set and is not the home folder itself, else the home folder joined with "Downloads"; an error when
// there is no home folder. The home folder is HOME when set and not empty, else the home directory of
// the user's password entry.
tl::expected<std::filesystem::path, PathError> downloads_folder(const PathFacility& paths);

// The most bytes that the name of a download saved in `folder` may have: the folder's file system's
// limit on names, less what the web view adds to the name while it writes the file. Any thread.
std::size_t download_name_limit(const std::filesystem::path& folder);

}  // namespace pomelark::shell

#include "platform/shell/shell_impl.hpp"
