/* LD_PRELOAD shim: the first thread that a thread asks for after it has bound a socket to 127.0.0.1
 * cannot be created (EAGAIN, as when the system is out of threads). That is the listener thread: the
 * set-up step binds the listener and starts its thread next, on the main thread. Threads created
 * elsewhere meanwhile (the toolkit's own, on other threads) are untouched, since the mark is kept per
 * thread. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>

#include "loopback.h"

static __thread bool listener_bound;

int bind(int fd, const struct sockaddr* address, socklen_t length) {
  int result = next_bind(fd, address, length);
  if (result == 0 && binds_ipv4_loopback(address, length)) {
    listener_bound = true;
  }
  return result;
}

typedef int create_function(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (listener_bound) {
    listener_bound = false;
    return EAGAIN;
  }
  create_function* next_create = (create_function*)dlsym(RTLD_NEXT, "pthread_create");
  return next_create(thread, attributes, start, argument);
}
