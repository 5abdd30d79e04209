/* LD_PRELOAD shim: the system's random source fails (EIO) for every caller that asks it through getrandom,
 * as the shell's builder does for its channel key. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/random.h>

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  (void)buffer;
  (void)length;
  (void)flags;
  errno = EIO;
  return -1;
}
