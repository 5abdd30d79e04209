#include "platform/shell/main_thread.hpp"

#include <glib.h>

namespace pomelark::shell {
namespace {

using Work = std::function<void()>;

gboolean run_posted_cb(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted_cb(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

void post_to_main(std::function<void()> work) {
  // The closure is owned by the source from here on: GLib calls the destroy notifier once, after the
  // run or when the context drops the source unrun.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_cb, new Work(std::move(work)), free_posted_cb);
}

}  // namespace pomelark::shell
