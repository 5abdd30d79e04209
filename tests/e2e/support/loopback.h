/* What the shims look for: a bind of an IPv4 socket to 127.0.0.1, the address of the sign-in
 * listener. Nothing else in the program binds there. */
#ifndef POMELARK_E2E_LOOPBACK_H
#define POMELARK_E2E_LOOPBACK_H

#include <dlfcn.h>
#include <netinet/in.h>
#include <stdbool.h>
#include <stddef.h>
#include <sys/socket.h>

static inline bool binds_ipv4_loopback(const struct sockaddr* address, socklen_t length) {
  if (address == NULL || length < (socklen_t)sizeof(struct sockaddr_in) || address->sa_family != AF_INET) {
    return false;
  }
  const struct sockaddr_in* ipv4 = (const struct sockaddr_in*)address;
  return ipv4->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

typedef int bind_function(int, const struct sockaddr*, socklen_t);

/* The C library's bind, which a shim's own bind stands in front of. */
static inline int next_bind(int fd, const struct sockaddr* address, socklen_t length) {
  bind_function* next = (bind_function*)dlsym(RTLD_NEXT, "bind");
  return next(fd, address, length);
}

#endif
