/* LD_PRELOAD shim: the configuration thread cannot be created (EAGAIN, as when the system is out of threads).
 * Other threads go to the C library's pthread_create. */
#define _GNU_SOURCE
#include <errno.h>

#include "config_thread.h"

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (asks_for_config_stack(attributes)) {
    return EAGAIN;
  }
  return next_create(thread, attributes, start, argument);
}
