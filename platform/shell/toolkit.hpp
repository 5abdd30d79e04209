// The one entry of GTK 4 and WebKitGTK 6.0 into the shell, and the few helpers that paper over what the
// toolkit versions installed here lack. Only sources of platform/shell include this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

namespace pomelark::shell {

// GTK 4.8 has no gtk_window_is_suspended/minimized query; the surface's toplevel state tells. A window
// that is not realized yet has no surface and so is not minimised.
inline bool window_is_minimized(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) {
    return false;
  }
  return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

// Owned GLib memory and GObjects, released at the end of the scope.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

struct GObjectDeleter {
  void operator()(void* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace pomelark::shell
