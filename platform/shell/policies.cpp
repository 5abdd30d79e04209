#include "platform/shell/policies.hpp"

#include "platform/shell/app_core.hpp"
#include "platform/shell/ending.hpp"

namespace pomelark::shell {
namespace {

// window.open() without a URL asks for an empty document; WebKit gives the request no URI.
constexpr const char* EMPTY_DOCUMENT = "about:blank";

const char* request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri == nullptr || *uri == '\0' ? EMPTY_DOCUMENT : uri;
}

// The window's hook first; only if it lets the navigation go on are the plugins asked, in the order
// they were added, and every one of them must agree. A window without a navigation hook allows.
bool navigation_allowed(const WindowEntry& entry, const url::ParsedUrl& url) {
  if (entry.on_navigation && !entry.on_navigation(url)) {
    return false;
  }
  for (const Plugin& plugin : entry.core->plugins) {
    if (plugin.on_navigation && !plugin.on_navigation(url)) {
      return false;
    }
  }
  return true;
}

// Navigations of the top-level document and of frames, and requests for new windows. Responses are
// decided in decide_response_policy_cb.
gboolean decide_navigation_policy_cb(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links and forms aimed at a new window: let WebKit go on to the create signal, where
    // create_cb puts every kind of new-window request (window.open too) to the hook in one place.
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WindowEntry* entry = entry_of(web_view);
  auto url = url::parse_absolute_url(request_uri(action));
  // A URL our parser refuses goes on without the hooks: WebKit itself accepted it.
  if (entry == nullptr || !url || navigation_allowed(*entry, *url)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A response the web view cannot show becomes a download (WebKit would otherwise drop it unless it
// carries "Content-Disposition: attachment"). Navigations: decide_navigation_policy_cb.
gboolean decide_response_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

// A page window the hook allowed: WebKit's own new view, related to the opener (so window.opener and
// the returned WindowProxy work), shown once WebKit says it is ready. It is no window of the shell:
// it has no label and no hooks.
void page_window_ready_to_show_cb(WebKitWebView* web_view, gpointer) {
  gtk_window_present(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(web_view))));
}

void page_window_close_cb(WebKitWebView* web_view, gpointer) {
  gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(web_view))));
}

GtkWidget* new_page_window(WebKitWebView* opener) {
  GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr));
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(entry_of(opener)->core->application));
  gtk_window_set_child(window, web_view);
  gtk_window_set_default_size(window, 800, 600);
  end_with_last_web_window(window, WEBKIT_WEB_VIEW(web_view));
  g_signal_connect(web_view, "ready-to-show", G_CALLBACK(page_window_ready_to_show_cb), nullptr);
  g_signal_connect(web_view, "close", G_CALLBACK(page_window_close_cb), nullptr);
  return web_view;
}

// Every request for a new window: links and forms with a target of their own, window.open with or
// without a URL. On deny (and on create, where the hook made its window itself) the page gets none.
GtkWidget* create_cb(WebKitWebView* web_view, WebKitNavigationAction* action, gpointer) {
  WindowEntry* entry = entry_of(web_view);
  auto url = url::parse_absolute_url(request_uri(action));
  if (entry == nullptr || !url || !entry->on_new_window) {
    return nullptr;
  }
  // WebKitGTK gives the requested geometry only on the new view, which exists only after an allow.
  NewWindowAnswer answer = entry->on_new_window(std::move(*url), WindowFeatures{});
  return answer == NewWindowAnswer::allow ? new_page_window(web_view) : nullptr;
}

}  // namespace

void connect_policies(WebKitWebView* web_view) {
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(decide_navigation_policy_cb), nullptr);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(decide_response_policy_cb), nullptr);
  g_signal_connect(web_view, "create", G_CALLBACK(create_cb), nullptr);
}

}  // namespace pomelark::shell
