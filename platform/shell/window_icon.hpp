// The configuration's window icon as the default icon of every window.
#pragma once

#include <string>
#include <tl/expected.hpp>

#include "platform/shell/config_record.hpp"

namespace pomelark::shell {

// Main thread, after GTK is initialised. GTK 4 takes window icons only by name from the icon theme, so
// the pixels are written once as "<identifier>.png" into a folder of the user's runtime directory that
// is added to the theme's search path. An empty image sets no icon; pixels that do not fill width by
// height, or a folder or file that cannot be made, are an error saying what and why (the system's text).
tl::expected<void, std::string> install_window_icon(const Image& icon, const std::string& identifier);

}  // namespace pomelark::shell
