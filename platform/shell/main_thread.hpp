// Work for the main thread.
#pragma once

#include <functional>

namespace pomelark::shell {

// Any thread. Queues `work` on the main loop and returns at once; nobody waits for it. Works posted by
// one thread run in the order they were posted: each is an idle source of one priority, and GLib
// dispatches sources of equal priority in the order they were attached. If the loop never runs the
// work again (the process is ending), the work is destroyed without running.
void post_to_main(std::function<void()> work);

}  // namespace pomelark::shell
