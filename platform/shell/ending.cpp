// The application's end. Its windows leave the screen at once. Each web view's process is then asked to
// answer a script: one that answers is free to run its page's last events and ends by itself when the
// program's connection to it closes; one that has not answered within WEB_PROCESS_ANSWER_TIMEOUT_MS is
// stuck in a page script and is ended by WebKit (terminated, as WebKit ends a process on request). Left
// alone, a stuck process would outlive the program by ten seconds and then abort on WebKit's own
// watchdog, leaving a crash report behind.
#include "platform/shell/ending.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace pomelark::shell {

// What the end waits for, from its start until it is done. Main thread only.
struct Ending {
  bool by_close = false;                        // the last window's close, rather than Quit
  std::vector<GRef<WebKitWebView>> unanswered;  // web views whose process has not answered yet
  guint timeout = 0;
  bool done = false;
};

namespace {

// Far longer than a responsive page needs to answer (a few milliseconds), short enough that the end of a
// page stuck in a script still comes within a second or two.
constexpr guint WEB_PROCESS_ANSWER_TIMEOUT_MS = 1000;

constexpr const char* WEB_VIEW_KEY = "pomelark-shell-web-view";
constexpr const char* ANSWER_PROBE = "0";

WebKitWebView* web_view_of(GtkWindow* window) {
  return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), WEB_VIEW_KEY));
}

void finish(AppCore& core) {
  Ending& ending = *core.ending;
  if (ending.done) {
    return;
  }
  ending.done = true;
  if (ending.timeout != 0) {
    g_source_remove(ending.timeout);
  }
  for (const GRef<WebKitWebView>& stuck : ending.unanswered) {
    webkit_web_view_terminate_web_process(stuck.get());
  }
  ending.unanswered.clear();
  if (!ending.by_close) {
    g_application_quit(G_APPLICATION(core.application));
    return;
  }
  // The windows are closed as a window always is, the last one with a web view and what is left (an
  // About window), so that the page sees itself go; the application's run ends with its last window.
  // Quitting at once instead would end the process before the page's last events have gone out.
  GList* windows = g_list_copy(gtk_application_get_windows(core.application));
  for (GList* item = windows; item != nullptr; item = item->next) {
    gtk_window_destroy(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
}

gboolean answer_timeout_cb(gpointer application) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  core.ending->timeout = 0;
  finish(core);
  return G_SOURCE_REMOVE;
}

// Any answer counts, an error too: a process that can report one is not stuck, and one that has gone
// away needs no ending.
void answered_cb(GObject* web_view, GAsyncResult* result, gpointer application) {
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr)) {
    g_object_unref(value);
  }
  AppCore& core = core_of(GTK_APPLICATION(application));
  Ending& ending = *core.ending;
  std::erase_if(ending.unanswered, [web_view](const GRef<WebKitWebView>& waiting) {
    return G_OBJECT(waiting.get()) == web_view;
  });
  if (ending.unanswered.empty()) {
    finish(core);
  }
}

void begin_ending(AppCore& core, bool by_close) {
  core.ending = std::make_shared<Ending>();
  Ending& ending = *core.ending;
  ending.by_close = by_close;
  std::vector<WebKitWebView*> asked;
  for (GList* item = gtk_application_get_windows(core.application); item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    if (WebKitWebView* web_view = web_view_of(window)) {
      asked.push_back(web_view);
      ending.unanswered.emplace_back(WEBKIT_WEB_VIEW(g_object_ref(web_view)));
    }
  }
  if (asked.empty()) {
    finish(core);
    return;
  }
  ending.timeout = g_timeout_add(WEB_PROCESS_ANSWER_TIMEOUT_MS, answer_timeout_cb, core.application);
  for (WebKitWebView* web_view : asked) {
    webkit_web_view_evaluate_javascript(web_view, ANSWER_PROBE, -1, nullptr, nullptr, nullptr, answered_cb,
                                        core.application);
  }
}

bool other_web_window_open(GtkApplication* application, GtkWindow* window) {
  for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
    if (item->data != window && web_view_of(GTK_WINDOW(item->data)) != nullptr) {
      return true;
    }
  }
  return false;
}

gboolean close_request_cb(GtkWindow* window, gpointer) {
  GtkApplication* application = gtk_window_get_application(window);
  if (application == nullptr) {
    return FALSE;
  }
  AppCore& core = core_of(application);
  if (core.ending) {
    return TRUE;  // the end takes every window along
  }
  if (other_web_window_open(application, window)) {
    return FALSE;
  }
  begin_ending(core, true);
  return TRUE;
}

gboolean termination_signal_cb(gpointer application) {
  quit_application(core_of(GTK_APPLICATION(application)));
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_application(AppCore& core) {
  if (core.ending) {
    return;
  }
  core.tell(RunEvent::exit_requested);
  begin_ending(core, false);
}

void quit_on_termination_signals(GtkApplication* application) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, termination_signal_cb, application);
  }
}

void end_with_last_web_window(GtkWindow* window, WebKitWebView* web_view) {
  g_object_set_data(G_OBJECT(window), WEB_VIEW_KEY, web_view);
  g_signal_connect(window, "close-request", G_CALLBACK(close_request_cb), nullptr);
}

}  // namespace pomelark::shell
