// The one application object behind every ShellHandle, and the builder's and application's insides.
// Internal to platform/shell.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/shell/shell.hpp"
#include "platform/shell/toolkit.hpp"

namespace pomelark::shell {

inline constexpr std::size_t CHANNEL_KEY_SIZE = 16;

// What a window's web view carries for the shell: attached to the WebKitWebView as object data and
// freed with it, so the hooks (and the ShellHandle copies they capture) live exactly as long as the web
// view, and a late signal of a web view finds its hooks or finds nothing.
struct AppCore;
struct WindowEntry {
  AppCore* core = nullptr;  // lives until the process ends
  std::uint64_t id = 0;
  std::string label;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadHook on_download;
};

// The application's end, once it has begun (ending.cpp).
struct Ending;

struct RegisteredWindow {
  GtkWindow* window = nullptr;        // owned by GTK (the application's window list)
  WebKitWebView* web_view = nullptr;  // owned by the window
};

struct AppCore {
  explicit AppCore(ConfigRecord&& taken) : record(std::move(taken)) {}

  // Fixed by shell_build, read-only afterwards (so any thread may read them).
  ConfigRecord record;
  std::vector<Plugin> plugins;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::array<std::uint8_t, CHANNEL_KEY_SIZE> channel_key{};
  std::string channel_script;
  SetupHook setup_hook;
  bool default_menu = true;

  // Main thread only.
  GtkApplication* application = nullptr;  // owned; lives as long as the process
  GMenuModel* menubar = nullptr;          // owned by the application once installed
  std::map<std::uint64_t, RegisteredWindow> windows;
  std::uint64_t next_window_id = 1;
  bool set_up = false;
  App* running_app = nullptr;                   // shell_run's application, for the set-up hook
  std::shared_ptr<Ending> ending;               // set once the application has begun to end
  std::vector<GRef<WebKitDownload>> downloads;  // allowed by their hook and not finished yet
  std::function<void(RunEvent)> on_event;

  // Labels of the open windows, for find_web_window from any thread. Written on the main thread,
  // read from any thread, always under `labels_lock`.
  std::mutex labels_lock;
  std::map<std::string, std::uint64_t, std::less<>> labels;

  void tell(RunEvent event) const {
    if (on_event) {
      on_event(event);
    }
  }
};

// The core that shell_build attached to its GtkApplication (it lives as long as the process).
AppCore& core_of(GtkApplication* application);

// Main thread: the window and web view registered under `id`, or none once that window has closed.
const RegisteredWindow* find_registered(const AppCore& core, std::uint64_t id);

// The entry of a web view that the shell made, or null (a web view of a window the page opened, or one
// being finalised).
WindowEntry* entry_of(WebKitWebView* web_view);

struct Builder::Parts {
  std::array<std::uint8_t, CHANNEL_KEY_SIZE> channel_key{};
  std::string channel_script;
  std::vector<Plugin> plugins;
  SetupHook setup_hook;
  bool default_menu = true;
};

struct App::Parts {
  std::shared_ptr<AppCore> core;
  ShellHandle handle;
};

struct AppAccess {
  static App make(std::shared_ptr<AppCore> core);
  static const std::shared_ptr<AppCore>& core(const App& app) { return app.parts_->core; }
};

struct BuilderAccess {
  static Builder::Parts& parts(Builder& builder) { return *builder.parts_; }
};

}  // namespace pomelark::shell
