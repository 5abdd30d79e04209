// Downloads of the shell's web views, put to the window's download hook.
#pragma once

#include "platform/shell/app_core.hpp"

namespace pomelark::shell {

// Main thread, once at build: every download of the default network session is followed from here on.
void watch_downloads(GtkApplication* application);

// Main thread, as the application ends: what every download still running has put in the file system
// (its destination while that is empty, and the partial file) is removed, as WebKit removes them when a
// download fails. WebKit would do it on its own only while its network process runs, and a signal to the
// whole process group ends that process too. The downloads are not cancelled: a network process that
// runs ends them as the program's connection to it closes, and asking WebKit to cancel one after its
// network process has gone crashes it.
void discard_unfinished_downloads(AppCore& core);

}  // namespace pomelark::shell
