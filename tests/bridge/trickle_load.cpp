// A local program that attacks the sign-in bridge as slowly as it can: it holds many connections to a
// port on 127.0.0.1 and sends each of them one byte a second, never a line feed, so that none ever has
// a whole request line. A connection that the server closes is opened again at its next byte, so the
// pressure stays. It stops by itself after the given time (and when its parent dies), closing every
// connection in order. Used by the bridge's benchmark and by the end-to-end load test.
//   trickle_load PORT CONNECTIONS SECONDS
// Standard output: "holding N" once every connection has been opened (each is then connected or
// waiting for the server to take it), and at the end "closed by the server: K".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t SPARE_DESCRIPTORS = 64;  // standard streams, the epoll instance, the C library's

// A descriptor for every connection: the soft limit raised as far as the hard one allows.
bool allow_descriptors(std::size_t connections) {
  rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t wanted = connections + SPARE_DESCRIPTORS;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class TrickleLoad {
 public:
  TrickleLoad(std::uint16_t port, std::size_t connections) : slots_(connections, -1) {
    address_.sin_family = AF_INET;
    address_.sin_port = htons(port);
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  }
  ~TrickleLoad() {
    for (int& fd : slots_) close_slot(fd);
    ::close(epoll_);
  }
  TrickleLoad(const TrickleLoad&) = delete;
  TrickleLoad& operator=(const TrickleLoad&) = delete;

  bool ready() const { return epoll_ >= 0; }
  std::size_t closed_by_server() const { return closed_by_server_; }

  // One byte on every connection; a slot whose connection is gone gets a new one instead.
  void tick() {
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      int& fd = slots_[slot];
      if (fd < 0) {
        open_slot(slot);
        continue;
      }
      if (::send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) continue;  // still connecting
      ++closed_by_server_;
      close_slot(fd);
      open_slot(slot);
    }
  }

  // Until `until`: notes every connection that the server ends; its slot is opened again at the next tick.
  void watch(Clock::time_point until) {
    epoll_event events[256];
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      const int ready = ::epoll_wait(epoll_, events, 256, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) return;
      for (int i = 0; i < ready; ++i) {
        int& fd = slots_[events[i].data.u64];
        if (fd < 0) continue;
        // The server never answers a connection without a whole line: anything readable is its end.
        char byte = 0;
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        ++closed_by_server_;
        close_slot(fd);
      }
    }
  }

 private:
  void open_slot(std::size_t slot) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;  // tried again at the next tick
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 &&
        errno != EINPROGRESS) {
      ::close(fd);
      return;
    }
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = slot;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    slots_[slot] = fd;
  }

  static void close_slot(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  sockaddr_in address_ = {};
  int epoll_ = -1;
  std::vector<int> slots_;
  std::size_t closed_by_server_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT CONNECTIONS SECONDS\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto connections = static_cast<std::size_t>(std::atol(argv[2]));
  const int seconds = std::atoi(argv[3]);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (!allow_descriptors(connections)) {
    std::fprintf(stderr, "trickle_load: the hard limit on descriptors is below %zu\n",
                 connections + SPARE_DESCRIPTORS);
    return 2;
  }
  TrickleLoad load(port, connections);
  if (!load.ready()) {
    std::perror("trickle_load: epoll");
    return 2;
  }

  const auto end = Clock::now() + std::chrono::seconds(seconds);
  auto next_tick = Clock::now();
  bool announced = false;
  while (Clock::now() < end) {
    load.tick();
    if (!announced) {
      std::printf("holding %zu\n", connections);
      std::fflush(stdout);
      announced = true;
    }
    next_tick += std::chrono::seconds(1);
    load.watch(std::min(next_tick, end));
  }
  std::printf("closed by the server: %zu\n", load.closed_by_server());
  return 0;
}
