// How the application ends: Quit, a termination signal, or the close of its last window with a web view.
#pragma once

#include "platform/shell/app_core.hpp"

namespace pomelark::shell {

// Main thread. Ends the application as the menu's Quit does: tells `exit_requested`, then ends it (see
// ending.cpp). A request while the application is ending already does nothing.
void quit_application(AppCore& core);

// Main thread, once before the event loop runs: SIGTERM, SIGINT and SIGHUP quit the application through
// the event loop, as Quit does, and the process ends with status 0.
void quit_on_termination_signals(GtkApplication* application);

// Main thread, for every window of the application that holds a web view: remembers the web view, and
// makes the window's close, when no other window with a web view is left, end the application the same
// way (the window itself is then closed last, so its page still sees itself go).
void end_with_last_web_window(GtkWindow* window, WebKitWebView* web_view);

}  // namespace pomelark::shell
