// A local program that attacks the sign-in bridge: it holds many connections to a port on 127.0.0.1.
// In its first way, "trickle" (the default), it sends each of them one byte a second, never a line
// feed, so that none ever has a whole request line; a connection that the server closes is opened again
// at its next byte, so the pressure stays. In its second way, "lines", each connection sends a whole
// request line for another path at once (the server answers it with a 404) and stays open, reading what
// comes, until the server ends it; then it is opened again at once: a flood of connections whose lines
// are in, each held for as long as the server keeps it. It stops by itself after the given time, when
// it is sent SIGTERM, and when its parent dies, closing every connection in order. Used by the bridge's
// benchmark and by the end-to-end load test.
//   trickle_load PORT CONNECTIONS SECONDS [trickle|lines]
// Standard output: "holding N" once every connection has been opened (each is then connected or
// waiting for the server to take it), and at the end "closed by the server: K" (and, for lines, how
// many of those were answered first).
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
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t SPARE_DESCRIPTORS = 64;  // standard streams, the epoll instance, the C library's

// The whole line of the "lines" way: another path than the callback's, so the bridge answers 404.
constexpr char OTHER_PATH_LINE[] = "GET /elsewhere HTTP/1.1\r\n";

enum class Way { trickle, lines };

volatile std::sig_atomic_t stop_requested = 0;

void stop_cb(int) { stop_requested = 1; }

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
  TrickleLoad(std::uint16_t port, std::size_t connections, Way way) : way_(way), slots_(connections) {
    address_.sin_family = AF_INET;
    address_.sin_port = htons(port);
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  }
  ~TrickleLoad() {
    for (Slot& slot : slots_) close_slot(slot);
    ::close(epoll_);
  }
  TrickleLoad(const TrickleLoad&) = delete;
  TrickleLoad& operator=(const TrickleLoad&) = delete;

  bool ready() const { return epoll_ >= 0; }
  std::size_t closed_by_server() const { return closed_by_server_; }
  std::size_t answered() const { return answered_; }

  // Trickling, one byte on every connection; either way, a slot whose connection is gone gets a new one.
  void tick() {
    for (std::size_t index = 0; index < slots_.size(); ++index) {
      Slot& slot = slots_[index];
      if (slot.fd < 0) {
        open_slot(index);
        continue;
      }
      if (way_ == Way::lines) continue;
      if (::send(slot.fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) continue;  // still connecting
      ++closed_by_server_;
      close_slot(slot);
      open_slot(index);
    }
  }

  // Until `until` or a stop: sends each new connection's line (lines) and notes every connection that
  // the server ends; a trickling slot is opened again at the next tick, a line's at once.
  void watch(Clock::time_point until) {
    epoll_event events[256];
    while (stop_requested == 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      const int ready = ::epoll_wait(epoll_, events, 256, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) return;
      for (int i = 0; i < ready; ++i) {
        const std::size_t index = events[i].data.u64;
        if (slots_[index].fd < 0) continue;
        if ((events[i].events & EPOLLOUT) != 0 && !slots_[index].sent) send_line(slots_[index]);
        if ((events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) continue;
        if (!read_what_came(slots_[index])) continue;
        ++closed_by_server_;
        close_slot(slots_[index]);
        if (way_ == Way::lines && stop_requested == 0) open_slot(index);
      }
    }
  }

 private:
  struct Slot {
    int fd = -1;
    bool sent = false;      // lines: the line has gone out
    bool answered = false;  // lines: the server has sent something
  };

  void open_slot(std::size_t index) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;  // tried again at the next tick
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 &&
        errno != EINPROGRESS) {
      ::close(fd);
      return;
    }
    epoll_event event = {};
    // A line goes out once the connection is made, which EPOLLOUT tells.
    event.events = EPOLLIN | EPOLLRDHUP;
    if (way_ == Way::lines) event.events |= EPOLLOUT;
    event.data.u64 = index;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    slots_[index] = Slot{fd};
  }

  // A line is short enough for one send on a new connection.
  void send_line(Slot& slot) {
    if (::send(slot.fd, OTHER_PATH_LINE, sizeof OTHER_PATH_LINE - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return;
    slot.sent = true;
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = static_cast<std::size_t>(&slot - slots_.data());
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, slot.fd, &event);
  }

  // Reads what the server sent; true when it has ended the connection. A trickling connection never
  // has a whole line, so the server never answers it: anything readable is its end.
  bool read_what_came(Slot& slot) {
    char buffer[512];
    for (;;) {
      const ssize_t got = ::recv(slot.fd, buffer, way_ == Way::lines ? sizeof buffer : 1, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (got <= 0 || way_ == Way::trickle) return true;
      if (!slot.answered) ++answered_;
      slot.answered = true;
    }
  }

  static void close_slot(Slot& slot) {
    if (slot.fd >= 0) ::close(slot.fd);
    slot = Slot{};
  }

  Way way_;
  sockaddr_in address_ = {};
  int epoll_ = -1;
  std::vector<Slot> slots_;
  std::size_t closed_by_server_ = 0;
  std::size_t answered_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s PORT CONNECTIONS SECONDS [trickle|lines]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto connections = static_cast<std::size_t>(std::atol(argv[2]));
  const int seconds = std::atoi(argv[3]);
  const std::string_view way_name = argc == 5 ? argv[4] : "trickle";
  if (way_name != "trickle" && way_name != "lines") {
    std::fprintf(stderr, "trickle_load: the way is trickle or lines, not %s\n", argv[4]);
    return 2;
  }
  const Way way = way_name == "lines" ? Way::lines : Way::trickle;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::signal(SIGTERM, stop_cb);
  if (!allow_descriptors(connections)) {
    std::fprintf(stderr, "trickle_load: the hard limit on descriptors is below %zu\n",
                 connections + SPARE_DESCRIPTORS);
    return 2;
  }
  TrickleLoad load(port, connections, way);
  if (!load.ready()) {
    std::perror("trickle_load: epoll");
    return 2;
  }

  const auto end = Clock::now() + std::chrono::seconds(seconds);
  auto next_tick = Clock::now();
  bool announced = false;
  while (Clock::now() < end && stop_requested == 0) {
    load.tick();
    if (!announced) {
      std::printf("holding %zu\n", connections);
      std::fflush(stdout);
      announced = true;
    }
    next_tick += std::chrono::seconds(1);
    load.watch(std::min(next_tick, end));
  }
  if (way == Way::lines) {
    std::printf("closed by the server: %zu, of which answered first: %zu\n", load.closed_by_server(),
                load.answered());
  } else {
    std::printf("closed by the server: %zu\n", load.closed_by_server());
  }
  return 0;
}
