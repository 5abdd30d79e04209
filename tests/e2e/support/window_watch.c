/* LD_PRELOAD shim: tells on standard error each window that the program creates, so that a test can
 * count them (window "main", and any other window, which there must never be). The shell makes every
 * window of its own with gtk_application_window_new.
 *
 * It also keeps a test's preloads to the program's own process: its children (WebKit's processes, the
 * opener) start without them, and WebKit's sandbox could not load them anyway. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The line a test looks for. */
static const char WINDOW_CREATED[] = "window watch: a window was created\n";

/* By now the dynamic loader has loaded every preload of this process. */
__attribute__((constructor)) static void keep_preloads_to_this_process(void) { unsetenv("LD_PRELOAD"); }

typedef void* window_new_function(void*);

void* gtk_application_window_new(void* application) {
  (void)!write(STDERR_FILENO, WINDOW_CREATED, strlen(WINDOW_CREATED));
  window_new_function* next_new = (window_new_function*)dlsym(RTLD_NEXT, "gtk_application_window_new");
  return next_new(application);
}
