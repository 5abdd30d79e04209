// Windows with their web views: creation, the registry of labels, and the posted operations.
#include <cmath>
#include <thread>

#include "platform/shell/app_core.hpp"
#include "platform/shell/app_menu.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/ending.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/policies.hpp"

namespace pomelark::shell {
namespace {

// Each web view carries its WindowEntry under this key; entry_of reads it back, and
// delete_entry_cb frees the entry when the web view drops the data.
constexpr const char* ENTRY_KEY = "pomelark-shell-entry";
// The GtkWindow keeps its registry id here as a pointer-sized integer, so window_destroy_cb can
// find which registry and label entries to drop.
constexpr const char* WINDOW_ID_KEY = "pomelark-shell-window-id";
constexpr const char* FREEZE_PROTOTYPE_SCRIPT = "Object.freeze(Object.prototype);";

tl::unexpected<ShellError> shell_error(std::string text) {
  return tl::unexpected(ShellError{std::move(text)});
}

// Every script runs at document start; `main_frame_only` picks the top frame alone over all
// frames. The local script reference is dropped right after the manager is given the script.
void add_user_script(WebKitUserContentManager* manager, const std::string& source, bool main_frame_only) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(),
      main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The shell's scripts come first, so the channel exists before any plugin's or window's script runs.
GRef<WebKitUserContentManager> content_manager_for(AppCore& core,
                                                   const std::vector<StartScript>& start_scripts) {
  // Scripts go in this order: channel, optional prototype freeze, each plugin's page script, the
  // record's plugin page scripts, then the window's own start scripts; install_channel runs after
  // all are added.
  GRef<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  add_user_script(manager.get(), core.channel_script, false);
  if (core.record.config.app.freeze_prototype) {
    add_user_script(manager.get(), FREEZE_PROTOTYPE_SCRIPT, false);
  }
  for (const Plugin& plugin : core.plugins) {
    if (plugin.page_script) {
      add_user_script(manager.get(), *plugin.page_script, false);
    }
  }
  if (core.record.plugin_page_scripts) {
    for (const std::string& script : *core.record.plugin_page_scripts) {
      add_user_script(manager.get(), script, false);
    }
  }
  for (const StartScript& script : start_scripts) {
    add_user_script(manager.get(), script.source, script.main_frame_only);
  }
  install_channel(manager.get(), core);
  return manager;
}

// Destroy notify for ENTRY_KEY, so the entry lives as long as the web view keeps that data.
void delete_entry_cb(gpointer entry) { delete static_cast<WindowEntry*>(entry); }

// The window is going away: its label is free again and posted operations for it find nothing.
void window_destroy_cb(GtkWidget* window, gpointer application) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(window), WINDOW_ID_KEY)));
  // The windows map is touched here only from GTK callbacks and posted work, both on the main
  // thread; the labels map below is also read under labels_lock by label_taken and
  // find_web_window.
  core.windows.erase(id);
  std::lock_guard lock(core.labels_lock);
  // Ids come from a counter that only increases, so this removes exactly the label of the closing
  // window.
  std::erase_if(core.labels, [id](const auto& entry) { return entry.second == id; });
}

// Rounds to the nearest pixel, halves away from zero: 799.5 gives 800, 799.4 gives 799.
int logical(double units) { return static_cast<int>(std::lround(units)); }

// The content: the menu bar (when the application has one) above the web view. The window's default
// size is the content size plus the bar, so the web view gets the size asked for.
void lay_out(GtkWindow* window, GtkWidget* web_view, GMenuModel* menubar, const WebWindowOptions& options) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  int bar_height = 0;
  if (menubar != nullptr) {
    GtkWidget* bar = gtk_popover_menu_bar_new_from_model(menubar);
    gtk_box_append(GTK_BOX(box), bar);
    // The natural height is taken; with a content height of 600 and a bar of 30 the default height
    // becomes 630.
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &bar_height, nullptr, nullptr);
  }
  gtk_widget_set_hexpand(web_view, TRUE);
  gtk_widget_set_vexpand(web_view, TRUE);
  gtk_box_append(GTK_BOX(box), web_view);
  gtk_window_set_child(window, box);
  // The minimum goes on the web view, not the window, so the menu bar is not counted in it.
  if (options.min_content_size) {
    gtk_widget_set_size_request(web_view, logical(options.min_content_size->width),
                                logical(options.min_content_size->height));
  }
  gtk_window_set_default_size(window, logical(options.content_size.width),
                              logical(options.content_size.height) + bar_height);
}

WebKitWebView* new_web_view(AppCore& core, const WebWindowOptions& options) {
  // The GRef drops this function's reference to the manager when it returns.
  GRef<WebKitUserContentManager> manager = content_manager_for(core, options.start_scripts);
  const auto& csp = core.record.config.app.content_security_policy;
  // The default network session is WebKit's persistent store for this program: cookies and storage
  // survive a restart.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(),
                                      "network-session", webkit_network_session_get_default(),
                                      "default-content-security-policy", csp ? csp->c_str() : nullptr,
                                      nullptr));
}

bool label_taken(AppCore& core, std::string_view label) {
  std::lock_guard lock(core.labels_lock);
  return core.labels.find(label) != core.labels.end();
}

// Any thread. Carries `work` to the main thread, where it runs only if the window is still open.
tl::expected<void, ShellError> post_to_window(const WebWindow& window,
                                              std::function<void(const RegisteredWindow&)> work) {
  // A window with no core gets an error and nothing is posted.
  if (!window.core()) {
    return shell_error("the window belongs to no application");
  }
  // The lambda holds the shared core and the id, not widget pointers, and looks the window up when
  // it runs; a window closed in between is skipped, and the caller has already been told success.
  post_to_main([core = window.core(), id = window.id(), work = std::move(work)] {
    if (const RegisteredWindow* found = find_registered(*core, id)) {
      work(*found);
    }
  });
  return {};
}

}  // namespace

const RegisteredWindow* find_registered(const AppCore& core, std::uint64_t id) {
  auto it = core.windows.find(id);
  // The pointer points into the map and is valid until the map next changes.
  return it == core.windows.end() ? nullptr : &it->second;
}

WindowEntry* entry_of(WebKitWebView* web_view) {
  return static_cast<WindowEntry*>(g_object_get_data(G_OBJECT(web_view), ENTRY_KEY));
}

tl::expected<WebWindow, ShellError> create_web_window(App& owner, WebWindowOptions options) {
  const std::shared_ptr<AppCore>& core = AppAccess::core(owner);
  if (core->application == nullptr || !g_main_context_is_owner(g_main_context_default())) {
    // Both a running application and ownership of the default main context are required.
    return shell_error("windows are created on the main thread while the application runs");
  }
  if (label_taken(*core, options.label)) {
    // A duplicate label fails before an id is taken from the counter.
    return shell_error("a window labelled \"" + options.label + "\" exists already");
  }
  std::uint64_t id = core->next_window_id++;

  WebKitWebView* web_view = new_web_view(*core, options);
  auto* entry = new WindowEntry{core.get(),
                                id,
                                options.label,
                                std::move(options.on_navigation),
                                std::move(options.on_new_window),
                                std::move(options.on_download)};
  g_object_set_data_full(G_OBJECT(web_view), ENTRY_KEY, entry, delete_entry_cb);
  connect_policies(web_view);

  GtkWidget* window = gtk_application_window_new(core->application);
  // Off because lay_out places its own popover menu bar built from core->menubar.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  g_object_set_data(G_OBJECT(window), WINDOW_ID_KEY, GSIZE_TO_POINTER(id));
  lay_out(GTK_WINDOW(window), GTK_WIDGET(web_view), core->menubar, options);
  add_window_actions(GTK_APPLICATION_WINDOW(window), web_view);
  end_with_last_web_window(GTK_WINDOW(window), web_view);
  // Connected with the application as the target object, so the handler goes away if the
  // application is finalized first.
  g_signal_connect_object(window, "destroy", G_CALLBACK(window_destroy_cb), core->application,
                          GConnectFlags(0));

  // The window is registered, and its label claimed, before the first load starts and before it is
  // shown.
  core->windows[id] = RegisteredWindow{GTK_WINDOW(window), web_view};
  {
    std::lock_guard lock(core->labels_lock);
    core->labels.emplace(options.label, id);
  }
  // The URL text is copied into a std::string to get a terminated C string.
  webkit_web_view_load_uri(web_view, std::string(url::url_text(options.url)).c_str());
  gtk_window_present(GTK_WINDOW(window));
  return WebWindow(core, id, options.label);
}

std::optional<WebWindow> find_web_window(const ShellHandle& handle, std::string_view label) {
  if (!handle.core()) {
    return std::nullopt;
  }
  AppCore& core = *handle.core();
  std::lock_guard lock(core.labels_lock);
  auto it = core.labels.find(label);
  if (it == core.labels.end()) {
    return std::nullopt;
  }
  // The returned window takes the stored label, it->first, and the id it maps to.
  return WebWindow(handle.core(), it->second, it->first);
}

tl::expected<void, ShellError> web_window_load_page(const WebWindow& window, url::ParsedUrl url) {
  // The URL text is made on the calling thread and the lambda carries its own copy.
  return post_to_window(window, [text = std::string(url::url_text(url))](const RegisteredWindow& found) {
    webkit_web_view_load_uri(found.web_view, text.c_str());
  });
}

tl::expected<void, ShellError> web_window_run_script(const WebWindow& window, std::string script) {
  return post_to_window(window, [script = std::move(script)](const RegisteredWindow& found) {
    // The length is passed explicitly; no callback is given, so the result and any error are
    // discarded.
    webkit_web_view_evaluate_javascript(found.web_view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

namespace {

// On X11 an un-minimise takes effect only once the window manager has mapped the window again: until
// then the window still reads as minimised. A focus asked for meanwhile waits for the restore to land.
constexpr const char* RESTORE_PENDING_KEY = "pomelark-restore-pending";
// Holds the web view pointer without a reference; it is taken back with g_object_steal_data, so
// nothing is freed on removal.
constexpr const char* FOCUS_PENDING_KEY = "pomelark-focus-pending";

void focus_window(GtkWindow* window, GtkWidget* web_view) {
  // Presenting first raises the window, then the web view takes keyboard focus inside it.
  gtk_window_present(window);
  gtk_widget_grab_focus(web_view);
}

void restored_cb(GdkSurface* surface, GParamSpec*, gpointer window) {
  // Fires on every state change of the surface; while the window still reads as minimised it keeps
  // waiting.
  if (window_is_minimized(GTK_WINDOW(window))) {
    return;
  }
  // The handler removes itself once the restore has landed, then applies any focus that was asked
  // for meanwhile.
  g_signal_handlers_disconnect_by_func(surface, reinterpret_cast<gpointer>(restored_cb), window);
  g_object_set_data(G_OBJECT(window), RESTORE_PENDING_KEY, nullptr);
  if (auto* web_view = static_cast<GtkWidget*>(g_object_steal_data(G_OBJECT(window), FOCUS_PENDING_KEY))) {
    focus_window(GTK_WINDOW(window), web_view);
  }
}

}  // namespace

tl::expected<void, ShellError> web_window_restore(const WebWindow& window) {
  return post_to_window(window, [](const RegisteredWindow& found) {
    // A window that is not minimised is left alone.
    if (!window_is_minimized(found.window)) {
      return;
    }
    gtk_window_unminimize(found.window);
    // RESTORE_PENDING_KEY makes repeated restores connect only one handler; later calls still
    // unminimise again.
    if (g_object_get_data(G_OBJECT(found.window), RESTORE_PENDING_KEY) == nullptr) {
      g_object_set_data(G_OBJECT(found.window), RESTORE_PENDING_KEY, GINT_TO_POINTER(1));
      // Dies with the window, so a window closed meanwhile leaves no handler behind.
      g_signal_connect_object(gtk_native_get_surface(GTK_NATIVE(found.window)), "notify::state",
                              G_CALLBACK(restored_cb), found.window, GConnectFlags(0));
    }
  });
}

tl::expected<void, ShellError> web_window_give_focus(const WebWindow& window) {
  return post_to_window(window, [](const RegisteredWindow& found) {
    // A hidden window takes no focus.
    if (!gtk_widget_get_visible(GTK_WIDGET(found.window))) {
      return;
    }
    if (!window_is_minimized(found.window)) {
      focus_window(found.window, GTK_WIDGET(found.web_view));
    } else if (g_object_get_data(G_OBJECT(found.window), RESTORE_PENDING_KEY) != nullptr) {
      g_object_set_data(G_OBJECT(found.window), FOCUS_PENDING_KEY, found.web_view);
    }
  });
}

}  // namespace pomelark::shell
