// The application: build, run, the run events, handles and states.
#include "platform/runtime/process.hpp"
#include "platform/runtime/stop.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/app_menu.hpp"
#include "platform/shell/downloads.hpp"
#include "platform/shell/ending.hpp"
#include "platform/shell/network_session.hpp"
#include "platform/shell/window_icon.hpp"

namespace pomelark::shell {
namespace {

constexpr const char* CORE_KEY = "pomelark-shell-core";

void create_configured_windows(AppCore& core, App& app) {
  for (const WindowConfig& window : core.record.config.app.windows) {
    if (!window.create) {
      continue;
    }
    // A window's address is relative to the front-end location (an absolute one stands as it is).
    auto url = url::resolve_url(core.record.config.build.frontend_location, window.url);
    if (!url) {
      runtime::stop("the configured window \"" + window.label +
                    "\" has a URL: " + std::string(url.error().name));
    }
    WebWindowOptions options{.label = window.label,
                             .url = *url,
                             .title = core.record.config.identity.product_name,
                             .content_size = {800, 600},
                             .min_content_size = std::nullopt,
                             .start_scripts = {},
                             .on_navigation = {},
                             .on_new_window = {},
                             .on_download = {}};
    if (auto made = create_web_window(app, std::move(options)); !made) {
      runtime::stop("the configured window \"" + window.label + "\" is created: " + made.error().text);
    }
  }
}

void startup_cb(GApplication* application, gpointer) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  // GTK's accessibility names the objects it puts on the accessibility bus after the default
  // application's D-Bus path. An application that found no session bus has none, and GTK 4.8 then
  // registers them under no name at all and crashes when a window goes (g_str_hash on NULL). Without a
  // default application GTK names them after a random identifier of its own, and they stay reachable
  // on an accessibility bus that the display announces.
  if (g_application_get_dbus_connection(application) == nullptr) {
    g_application_set_default(nullptr);
  }
  if (core.default_menu) {
    install_default_menu(core);
  }
}

// The first activation sets the application up; a later one comes from a second launch of the same
// application (the second process exits once it has told us), and shows the window the user had.
void activate_cb(GApplication* application, gpointer) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  if (core.set_up) {
    if (GtkWindow* window = gtk_application_get_active_window(core.application)) {
      gtk_window_present(window);
    }
    return;
  }
  core.set_up = true;
  create_configured_windows(core, *core.running_app);
  if (auto done = core.setup_hook(*core.running_app); !done) {
    runtime::stop("Failed to setup app: error encountered during setup hook: " + done.error());
  }
  core.tell(RunEvent::ready);
}

void window_removed_cb(GtkApplication* application, GtkWindow*, gpointer) {
  if (gtk_application_get_windows(application) == nullptr) {
    core_of(application).tell(RunEvent::exit_requested);
  }
}

tl::unexpected<BuildError> build_error(std::string kind, std::string details) {
  return tl::unexpected(BuildError{std::move(kind), std::move(details)});
}

}  // namespace

AppCore& core_of(GtkApplication* application) {
  return *static_cast<AppCore*>(g_object_get_data(G_OBJECT(application), CORE_KEY));
}

std::string BuildError::diagnostic() const { return "shell build error (" + kind + "): " + details; }

App::App() : parts_(std::make_unique<Parts>()) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;
const ShellHandle& App::handle() const { return parts_->handle; }

App AppAccess::make(std::shared_ptr<AppCore> core) {
  App app;
  app.parts_->handle = ShellHandle(core);
  app.parts_->core = std::move(core);
  return app;
}

ShellHandle shell_clone_handle(const ShellHandle& handle) { return handle; }

void* lookup_state(const ShellHandle& handle, std::type_index type) {
  if (!handle.core()) {
    runtime::stop("the shell handle refers to an application");
  }
  auto it = handle.core()->states.find(type);
  if (it == handle.core()->states.end()) {
    runtime::stop(std::string("the shell manages a state of type ") + type.name());
  }
  return it->second.get();
}

tl::expected<App, BuildError> shell_build(Builder&& builder, ConfigRecord&& record) {
  auto& parts = BuilderAccess::parts(builder);
  const std::string identifier = record.config.identity.identifier;
  if (!g_application_id_is_valid(identifier.c_str())) {
    return build_error("gtk", "not a valid application identifier: " + identifier);
  }
  // WebKit's default persistent store, GTK's per-user folders and the windows' X11 WM_CLASS (instance and
  // class, by which the desktop matches a window to its launcher and icon) are named after the program.
  if (g_get_prgname() == nullptr) {
    g_set_prgname(identifier.c_str());
  }
  if (!gtk_init_check()) {
    return build_error("gtk", "cannot open the display");
  }

  auto core = std::make_shared<AppCore>(std::move(record));
  for (const Plugin& plugin : parts.plugins) {
    if (!plugin.setup) {
      continue;
    }
    auto state = plugin.setup();
    if (!state) {
      return build_error("plugin", plugin.name + ": " + state.error());
    }
    if (plugin.state_type != std::type_index(typeid(void))) {
      core->states[plugin.state_type] = std::move(*state);
    }
  }
  core->states.emplace(std::type_index(typeid(PathFacility)), std::make_shared<PathFacility>());
  core->plugins = std::move(parts.plugins);
  core->channel_key = parts.channel_key;
  core->channel_script = std::move(parts.channel_script);
  core->setup_hook = std::move(parts.setup_hook);
  core->default_menu = parts.default_menu;

  // The icon is cosmetic: a window without it is still the program's window.
  if (auto icon = install_window_icon(core->record.window_icon, identifier); !icon) {
    runtime::write_stderr("the window icon could not be installed: " + icon.error() + "\n");
  }
  prepare_network_session(core->record.config.build.frontend_location);

  core->application = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_object_set_data(G_OBJECT(core->application), CORE_KEY, core.get());
  g_signal_connect(core->application, "startup", G_CALLBACK(startup_cb), nullptr);
  g_signal_connect(core->application, "activate", G_CALLBACK(activate_cb), nullptr);
  g_signal_connect(core->application, "window-removed", G_CALLBACK(window_removed_cb), nullptr);
  watch_downloads(core->application);
  return AppAccess::make(std::move(core));
}

void shell_run(App&& app, std::function<void(RunEvent)> on_event) {
  App running = std::move(app);
  AppCore& core = *AppAccess::core(running);
  core.on_event = std::move(on_event);
  core.running_app = &running;
  quit_on_termination_signals(core.application);
  // Returns when the last window has closed, Quit was chosen or a termination signal came (or at once
  // in a second launch, after the running instance was told to show itself).
  int status = g_application_run(G_APPLICATION(core.application), 0, nullptr);
  discard_unfinished_downloads(core);
  core.tell(RunEvent::exit);
  runtime::exit_process(status);
}

}  // namespace pomelark::shell
