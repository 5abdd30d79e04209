// The default application menu: the menu bar model, the actions it names and their shortcuts.
#pragma once

#include "platform/shell/app_core.hpp"

namespace pomelark::shell {

// Main thread, once, when the application starts: the application's actions "about" and "quit", the
// menu bar model (kept in `core.menubar`, every item showing its shortcut) and the shortcuts that the
// page never sees: Quit (Ctrl+Q) and Close Window (Ctrl+W).
void install_default_menu(AppCore& core);

// Main thread, for every window the shell makes: the window's actions that the menu names (close,
// minimize, zoom, fullscreen and the edit commands, which act on this window's web view), and the
// shortcuts of the menu's other items, which run only for keys that the page left alone.
void add_window_actions(GtkApplicationWindow* window, WebKitWebView* web_view);

}  // namespace pomelark::shell
