/* What the configuration-thread shims look for: the thread that asks for exactly 8 MiB of stack. The program
 * starts one such thread, the configuration thread, before the toolkit exists; nothing else asks for that
 * size.
 */
#ifndef POMELARK_E2E_CONFIG_THREAD_H
#define POMELARK_E2E_CONFIG_THREAD_H

#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>

enum { CONFIG_THREAD_STACK_SIZE = 8 * 1024 * 1024 };

static inline bool asks_for_config_stack(const pthread_attr_t* attributes) {
  size_t stack_size = 0;
  return attributes != NULL && pthread_attr_getstacksize(attributes, &stack_size) == 0 &&
         stack_size == CONFIG_THREAD_STACK_SIZE;
}

typedef int create_function(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

/* The C library's pthread_create, which a shim's own stands in front of. */
static inline int next_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  create_function* next = (create_function*)dlsym(RTLD_NEXT, "pthread_create");
  return next(thread, attributes, start, argument);
}

#endif
