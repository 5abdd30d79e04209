#include "tests/bridge/connection_census.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pomelark::bridge::test_support {

std::size_t live_threads() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 0;
  char line[256];
  std::size_t threads = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) threads = std::strtoul(line + 8, nullptr, 10);
  }
  std::fclose(status);
  return threads;
}

// Each descriptor is asked what it is bound to; one closed and given to another file meanwhile is
// asked as that file, which is as good a count of "now".
std::size_t open_connections_on(std::uint16_t port) {
  DIR* descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return 0;
  std::size_t connections = 0;
  while (const dirent* entry = ::readdir(descriptors)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;  // "." and ".."
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.ss_family != AF_INET ||
        ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) != port) {
      continue;
    }
    int listening = 0;
    socklen_t option_length = sizeof listening;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &option_length) == 0 &&
        listening == 0) {
      ++connections;
    }
  }
  ::closedir(descriptors);
  return connections;
}

}  // namespace pomelark::bridge::test_support
