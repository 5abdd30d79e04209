// The benchmark's baseline: a bare GTK window holding one WebKitGTK web view on a URL, with nothing of
// the shell. tests/shell/bench/first_paint.py runs it beside the shell's probe to show the shell's
// overhead.
//
//   shell_bench_bare_webview URL [CERT_PEM_FILE]
// The certificate, when given, is trusted for the URL's host, as the shell does for its site.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

void trust(const char* url, const char* certificate_file) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificate_file, &error);
  GUri* uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
  if (certificate != nullptr && uri != nullptr) {
    webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(), certificate,
                                                          g_uri_get_host(uri));
  }
  g_clear_error(&error);
  g_clear_object(&certificate);
  g_clear_pointer(&uri, g_uri_unref);
}

void activate_cb(GtkApplication* application, gpointer url) {
  GtkWidget* window = gtk_application_window_new(application);
  GtkWidget* web_view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), web_view);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), static_cast<const char*>(url));
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: %s URL [CERT_PEM_FILE]\n", argv[0]);
    return 2;
  }
  gtk_init();
  if (argc > 2) {
    trust(argv[1], argv[2]);
  }
  GtkApplication* application = gtk_application_new("org.pomelark.BareWebView", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(activate_cb), argv[1]);
  int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  return status;
}
