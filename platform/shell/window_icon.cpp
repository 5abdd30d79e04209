#include "platform/shell/window_icon.hpp"

#include <cerrno>

#include "platform/shell/toolkit.hpp"

namespace pomelark::shell {

tl::expected<void, std::string> install_window_icon(const Image& icon, const std::string& identifier) {
  if (icon.rgba.empty() && icon.width == 0 && icon.height == 0) {
    return {};
  }
  std::size_t stride = std::size_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != stride * icon.height) {
    return tl::unexpected("the window icon's pixels do not fill " + std::to_string(icon.width) + " by " +
                          std::to_string(icon.height));
  }
  // The theme "hicolor" is every icon theme's fallback; its size folders are looked up in each folder
  // of the search path, so the icon is found whatever theme the desktop uses.
  GText folder(g_build_filename(g_get_user_runtime_dir(), identifier.c_str(), "icons", nullptr));
  std::string size = std::to_string(icon.width) + "x" + std::to_string(icon.height);
  GText apps(g_build_filename(folder.get(), "hicolor", size.c_str(), "apps", nullptr));
  if (g_mkdir_with_parents(apps.get(), 0700) != 0) {
    return tl::unexpected(std::string("cannot make the folder ") + apps.get() + ": " + g_strerror(errno));
  }
  std::string file_name = identifier + ".png";
  GText path(g_build_filename(apps.get(), file_name.c_str(), nullptr));

  // The texture copies nothing: the bytes refer to the record's pixels, which live in program storage.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GRef<GdkTexture> texture(gdk_memory_texture_new(static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                  GDK_MEMORY_R8G8B8A8, bytes, stride));
  g_bytes_unref(bytes);
  GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &length));
  GError* error = nullptr;
  bool written = g_file_set_contents(path.get(), data, static_cast<gssize>(length), &error);
  g_bytes_unref(png);
  if (!written) {
    GErrorPtr failed(error);
    return tl::unexpected(std::string(failed->message));
  }
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()), folder.get());
  gtk_window_set_default_icon_name(identifier.c_str());
  return {};
}

}  // namespace pomelark::shell
