/* LD_PRELOAD shim: every bind to 127.0.0.1 fails with EADDRINUSE, as if the address were taken.
 * Other binds go to the C library's bind. */
#define _GNU_SOURCE
#include <errno.h>

#include "loopback.h"

int bind(int fd, const struct sockaddr* address, socklen_t length) {
  if (binds_ipv4_loopback(address, length)) {
    errno = EADDRINUSE;
    return -1;
  }
  return next_bind(fd, address, length);
}
