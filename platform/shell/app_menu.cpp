#include "platform/shell/app_menu.hpp"

#include <string>

namespace pomelark::shell {
namespace {

struct MenuItem {
  const char* label;
  const char* action;
  const char* accel;  // null: no shortcut
};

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

GMenu* section_of(std::initializer_list<MenuItem> items, GtkApplication* app) {
  GMenu* menu = g_menu_new();
  for (const MenuItem& item : items) {
    GMenuItem* entry = g_menu_item_new(item.label, item.action);
    if (item.accel != nullptr) {
      g_menu_item_set_attribute(entry, "accel", "s", item.accel);
      const char* accels[] = {item.accel, nullptr};
      gtk_application_set_accels_for_action(app, item.action, accels);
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

void about_activate_cb(GSimpleAction*, GVariant*, gpointer application) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  const Identity& identity = core.record.config.identity;
  gtk_show_about_dialog(gtk_application_get_active_window(core.application), "program-name",
                        identity.product_name.c_str(), "version", identity.version.c_str(), nullptr);
}

void quit_activate_cb(GSimpleAction*, GVariant*, gpointer application) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  core.tell(RunEvent::exit_requested);
  g_application_quit(G_APPLICATION(core.application));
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
  append_submenu(
      bar, product.c_str(),
      section_of({{about.c_str(), "app.about", nullptr}, {quit.c_str(), "app.quit", "<Control>q"}}, app));
  append_submenu(bar, "File", section_of({{"Close Window", "win.close", "<Control>w"}}, app));
  append_submenu(bar, "Edit",
                 section_of({{"Undo", "win.undo", "<Control>z"},
                             {"Redo", "win.redo", "<Control><Shift>z"},
                             {"Cut", "win.cut", "<Control>x"},
                             {"Copy", "win.copy", "<Control>c"},
                             {"Paste", "win.paste", "<Control>v"},
                             {"Select All", "win.select-all", "<Control>a"}},
                            app));
  append_submenu(bar, "View", section_of({{"Full Screen", "win.fullscreen", "F11"}}, app));
  append_submenu(bar, "Window",
                 section_of({{"Minimize", "win.minimize", "<Control>m"},
                             {"Zoom", "win.zoom", nullptr},
                             {"Close Window", "win.close", "<Control>w"}},
                            app));
  append_submenu(bar, "Help", g_menu_new());
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  core.menubar = G_MENU_MODEL(bar);
  g_object_unref(bar);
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
}

}  // namespace pomelark::shell
