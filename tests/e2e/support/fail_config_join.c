/* LD_PRELOAD shim: waiting for the configuration thread fails (EDEADLK), though the thread itself runs and
 * ends as usual. Other joins go to the C library's pthread_join. */
#define _GNU_SOURCE
#include <errno.h>

#include "config_thread.h"

static pthread_t config_thread;
static bool config_thread_started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  int result = next_create(thread, attributes, start, argument);
  if (result == 0 && asks_for_config_stack(attributes)) {
    config_thread = *thread;
    config_thread_started = true;
  }
  return result;
}

typedef int join_function(pthread_t, void**);

int pthread_join(pthread_t thread, void** result) {
  if (config_thread_started && pthread_equal(thread, config_thread)) {
    return EDEADLK;
  }
  join_function* next_join = (join_function*)dlsym(RTLD_NEXT, "pthread_join");
  return next_join(thread, result);
}
