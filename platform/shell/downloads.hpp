// Downloads of the shell's web views, put to the window's download hook.
#pragma once

#include "platform/shell/toolkit.hpp"

namespace pomelark::shell {

// Main thread, once at build: every download of the default network session is followed from here on.
void watch_downloads(GtkApplication* application);

}  // namespace pomelark::shell
