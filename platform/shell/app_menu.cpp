#include "platform/shell/app_menu.hpp"

#include <string>
#include <string_view>

#include "platform/shell/ending.hpp"

namespace pomelark::shell {
namespace {

constexpr const char* ABOUT_KEY = "pomelark-shell-about";

struct MenuItem {
  const char* label;
  const char* action;
};

// Who gets a shortcut's key first. The page does, as in a browser: a web editor handles its own undo,
// copy or select-all, and the menu's action runs only when the page leaves the key alone. Quit and
// Close Window are the user's: the page never sees their keys, so it cannot keep the user in.
enum class KeyOwner { page_first, user };

struct Shortcut {
  const char* action;
  const char* accel;
  KeyOwner owner;
};
constexpr Shortcut SHORTCUTS[] = {
    {"app.quit", "<Control>q", KeyOwner::user},
    {"win.close", "<Control>w", KeyOwner::user},
    {"win.undo", "<Control>z", KeyOwner::page_first},
    {"win.redo", "<Control><Shift>z", KeyOwner::page_first},
    {"win.cut", "<Control>x", KeyOwner::page_first},
    {"win.copy", "<Control>c", KeyOwner::page_first},
    {"win.paste", "<Control>v", KeyOwner::page_first},
    {"win.select-all", "<Control>a", KeyOwner::page_first},
    {"win.fullscreen", "F11", KeyOwner::page_first},
    {"win.minimize", "<Control>m", KeyOwner::page_first},
};

const Shortcut* shortcut_of(std::string_view action) {
  for (const Shortcut& shortcut : SHORTCUTS) {
    if (action == shortcut.action) {
      return &shortcut;
    }
  }
  return nullptr;
}

// Window actions whose whole work is one editing command of the window's web view.
struct EditAction {
  const char* name;
  const char* command;
};
constexpr EditAction EDIT_ACTIONS[] = {
    {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
    {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

// Every item shows its shortcut, whoever gets the key first.
GMenu* section_of(std::initializer_list<MenuItem> items) {
  GMenu* menu = g_menu_new();
  for (const MenuItem& item : items) {
    GMenuItem* entry = g_menu_item_new(item.label, item.action);
    if (const Shortcut* shortcut = shortcut_of(item.action)) {
      g_menu_item_set_attribute(entry, "accel", "s", shortcut->accel);
    }
    g_menu_append_item(menu, entry);
    g_object_unref(entry);
  }
  return menu;
}

void append_submenu(GMenu* bar, const char* label, GMenu* menu) {
  g_menu_append_submenu(bar, label, G_MENU_MODEL(menu));
  g_object_unref(menu);
}

// The About window of the window it is asked from: made once, then shown again, modal to that window and
// closed with it, as gtk_show_about_dialog makes it. Unlike that one it is a window of the application, so
// the application's keys work in it too: Quit is the user's key in every window.
void about_activate_cb(GSimpleAction*, GVariant*, gpointer application) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  GtkWindow* parent = gtk_application_get_active_window(core.application);
  auto* about =
      parent == nullptr ? nullptr : static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(parent), ABOUT_KEY));
  if (about == nullptr) {
    const Identity& identity = core.record.config.identity;
    about = GTK_WINDOW(gtk_about_dialog_new());
    g_object_set(about, "program-name", identity.product_name.c_str(), "version", identity.version.c_str(),
                 "hide-on-close", TRUE, nullptr);
    gtk_window_set_application(about, core.application);
    if (parent != nullptr) {
      gtk_window_set_modal(about, TRUE);
      gtk_window_set_transient_for(about, parent);
      gtk_window_set_destroy_with_parent(about, TRUE);
      g_object_set_data_full(G_OBJECT(parent), ABOUT_KEY, g_object_ref(about), g_object_unref);
    }
  }
  gtk_window_present(about);
}

void quit_activate_cb(GSimpleAction*, GVariant*, gpointer application) {
  quit_application(core_of(GTK_APPLICATION(application)));
}

void close_activate_cb(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

void minimize_activate_cb(GSimpleAction*, GVariant*, gpointer window) {
  gtk_window_minimize(GTK_WINDOW(window));
}

void zoom_activate_cb(GSimpleAction*, GVariant*, gpointer window) {
  if (gtk_window_is_maximized(GTK_WINDOW(window))) {
    gtk_window_unmaximize(GTK_WINDOW(window));
  } else {
    gtk_window_maximize(GTK_WINDOW(window));
  }
}

void fullscreen_activate_cb(GSimpleAction*, GVariant*, gpointer window) {
  if (gtk_window_is_fullscreen(GTK_WINDOW(window))) {
    gtk_window_unfullscreen(GTK_WINDOW(window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window));
  }
}

// The action's name picks the command; the web view is the one the window holds.
void edit_activate_cb(GSimpleAction* action, GVariant*, gpointer web_view) {
  const char* name = g_action_get_name(G_ACTION(action));
  for (const EditAction& edit : EDIT_ACTIONS) {
    if (g_strcmp0(edit.name, name) == 0) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(web_view), edit.command);
    }
  }
}

// Each action is connected with its owner as the signal's object, so no handler outlives it.
void add_action(GActionMap* map, const char* name, GCallback activate, gpointer owner) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect_object(action, "activate", activate, owner, GConnectFlags(0));
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

}  // namespace

void install_default_menu(AppCore& core) {
  GtkApplication* app = core.application;
  add_action(G_ACTION_MAP(app), "about", G_CALLBACK(about_activate_cb), app);
  add_action(G_ACTION_MAP(app), "quit", G_CALLBACK(quit_activate_cb), app);

  const std::string product = core.record.config.identity.product_name;
  const std::string about = "About " + product;
  const std::string quit = "Quit " + product;

  // Services, Hide and Hide Others have no meaning on Linux desktops and are left out.
  GMenu* bar = g_menu_new();
  append_submenu(bar, product.c_str(),
                 section_of({{about.c_str(), "app.about"}, {quit.c_str(), "app.quit"}}));
  append_submenu(bar, "File", section_of({{"Close Window", "win.close"}}));
  append_submenu(bar, "Edit",
                 section_of({{"Undo", "win.undo"},
                             {"Redo", "win.redo"},
                             {"Cut", "win.cut"},
                             {"Copy", "win.copy"},
                             {"Paste", "win.paste"},
                             {"Select All", "win.select-all"}}));
  append_submenu(bar, "View", section_of({{"Full Screen", "win.fullscreen"}}));
  append_submenu(
      bar, "Window",
      section_of({{"Minimize", "win.minimize"}, {"Zoom", "win.zoom"}, {"Close Window", "win.close"}}));
  append_submenu(bar, "Help", g_menu_new());
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  core.menubar = G_MENU_MODEL(bar);
  g_object_unref(bar);

  // The user's keys are application accelerators: GTK runs those while the key travels down from the
  // window (capture), before the web view could see it.
  for (const Shortcut& shortcut : SHORTCUTS) {
    if (shortcut.owner == KeyOwner::user) {
      const char* accels[] = {shortcut.accel, nullptr};
      gtk_application_set_accels_for_action(app, shortcut.action, accels);
    }
  }
}

void add_window_actions(GtkApplicationWindow* window, WebKitWebView* web_view) {
  GActionMap* map = G_ACTION_MAP(window);
  add_action(map, "close", G_CALLBACK(close_activate_cb), window);
  add_action(map, "minimize", G_CALLBACK(minimize_activate_cb), window);
  add_action(map, "zoom", G_CALLBACK(zoom_activate_cb), window);
  add_action(map, "fullscreen", G_CALLBACK(fullscreen_activate_cb), window);
  for (const EditAction& edit : EDIT_ACTIONS) {
    add_action(map, edit.name, G_CALLBACK(edit_activate_cb), web_view);
  }

  // The page's keys are handled when they come back up to the window (bubble) unhandled. The web view
  // takes every key press it is given and answers "handled" to GTK at once; only when the page did not
  // handle it (no preventDefault, and WebKit's own editing did nothing with it) does WebKit put the
  // same key back into GTK's queue, and then the web view lets it pass on. So a menu action runs at
  // most once per key press, and never after the page or WebKit's editing took the key: in a text
  // field Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V are WebKit's own and never come back, while Ctrl+Z and
  // Ctrl+Shift+Z do, and are the menu's Undo and Redo. (Offering the key to the web view from a
  // capture controller on the window instead would see that put-back key twice, and send a key that
  // nothing handles, a bare Control among them, round to the page for ever.)
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  for (const Shortcut& shortcut : SHORTCUTS) {
    if (shortcut.owner == KeyOwner::page_first) {
      gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                           gtk_shortcut_new(gtk_shortcut_trigger_parse_string(shortcut.accel),
                                                            gtk_named_action_new(shortcut.action)));
    }
  }
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace pomelark::shell
