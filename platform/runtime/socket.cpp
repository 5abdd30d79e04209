#include "platform/runtime/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "platform/runtime/utf8.hpp"

namespace pomelark::runtime {

namespace {

tl::unexpected<IoError> last_error() { return tl::unexpected(IoError::from_errno(errno)); }
tl::unexpected<IoError> error_of(IoErrorKind kind) { return tl::unexpected(IoError::of(kind)); }

bool is_internet_family(sa_family_t family) { return family == AF_INET || family == AF_INET6; }

}  // namespace

Socket::Socket(Socket&& other) noexcept : fd_(other.release()) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// close() is not retried on EINTR: Linux has released the descriptor by then, and a retry
// could close one that another thread has just been given.
Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

int Socket::release() { return std::exchange(fd_, -1); }

// Every early return below closes the socket through its owner, after errno was read.
tl::expected<Socket, IoError> listen_tcp(std::string_view ipv4_host, std::uint16_t port, int backlog) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  const std::string host(ipv4_host);  // inet_pton wants a terminated string
  if (host.find('\0') != std::string::npos || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    return error_of(IoErrorKind::invalid_input);
  }
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return last_error();
  const int on = 1;
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return last_error();
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return last_error();
  }
  if (::listen(socket.fd(), backlog) != 0) return last_error();
  return socket;
}

tl::expected<std::uint16_t, IoError> local_port_of(const Socket& socket) {
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return last_error();
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return error_of(IoErrorKind::invalid_input);
}

// accept4 sets close-on-exec atomically: with accept and a later fcntl, a program started
// by another thread in between would inherit the connection.
tl::expected<Socket, IoError> accept_connection(const Socket& listener) {
  for (;;) {
    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return last_error();
    Socket connection(fd);
    if (!is_internet_family(peer.ss_family)) return error_of(IoErrorKind::invalid_input);
    return connection;
  }
}

tl::expected<void, IoError> set_receive_timeout(const Socket& socket, std::chrono::microseconds timeout) {
  // To the kernel a zero timeout means "wait for ever", the opposite of what it says.
  if (timeout <= std::chrono::microseconds::zero()) return error_of(IoErrorKind::invalid_input);
  timeval value = {};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return last_error();
  return {};
}

// The socket's own receive timeout; zero when receives wait for ever.
tl::expected<std::chrono::microseconds, IoError> receive_timeout_of(const Socket& socket) {
  timeval value = {};
  socklen_t length = sizeof value;
  if (::getsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &value, &length) != 0) return last_error();
  return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
}

// The buffer is refilled only once it has been used up, so every receive may fill all of it
// (never more than the limit leaves). Bytes of the last receive after the first line feed are
// dropped with the buffer unexamined: the caller wants the line and nothing after it.
tl::expected<std::string, IoError> read_text_line(const Socket& socket, std::size_t buffer_size,
                                                  std::size_t limit,
                                                  std::chrono::steady_clock::time_point deadline) {
  if (buffer_size == 0) return error_of(IoErrorKind::invalid_input);
  const bool has_deadline = deadline != std::chrono::steady_clock::time_point::max();
  // What one receive may wait now: the socket's timeout, and near the deadline what is left of it.
  std::chrono::microseconds receive_wait{0};
  bool waits_for_the_deadline = false;
  if (has_deadline) {
    auto timeout = receive_timeout_of(socket);
    if (!timeout) return tl::unexpected(timeout.error());
    receive_wait = *timeout;
  }
  std::vector<char> buffer(buffer_size);
  std::string line;
  std::size_t received = 0;
  while (received < limit) {
    if (has_deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::microseconds::zero()) return error_of(IoErrorKind::timed_out);
      if (receive_wait == std::chrono::microseconds::zero() || left < receive_wait) {
        if (auto shortened = set_receive_timeout(socket, left); !shortened) {
          return tl::unexpected(shortened.error());
        }
        receive_wait = left;
        waits_for_the_deadline = true;
      }
    }
    const std::size_t asked = std::min(buffer_size, limit - received);
    const ssize_t got = ::recv(socket.fd(), buffer.data(), asked, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits_for_the_deadline) {
      return error_of(IoErrorKind::timed_out);
    }
    if (got < 0) return last_error();  // a receive error stands, even over bad UTF-8 before it
    if (got == 0) break;
    received += static_cast<std::size_t>(got);
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t feed = chunk.find('\n');
    if (feed != std::string_view::npos) {
      line.append(chunk.substr(0, feed + 1));
      break;
    }
    line.append(chunk);
  }
  if (!is_valid_utf8(line)) return error_of(IoErrorKind::invalid_data);
  return line;
}

tl::expected<void, IoError> send_all(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: Linux has no per-socket switch against SIGPIPE, so every send asks.
    const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return last_error();
    if (sent == 0) return error_of(IoErrorKind::write_zero);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

void shutdown_sending(const Socket& socket) { ::shutdown(socket.fd(), SHUT_WR); }

// Closing a socket whose receive queue still holds data makes Linux send a reset, and a
// reset can destroy the answer the peer has not read yet. So what the peer still sends is
// read away until it closes too or the budget runs out.
// poll plus MSG_DONTWAIT keep a receive timeout set on the socket out of the budget's way.
void drain_and_close(Socket&& socket, std::chrono::milliseconds budget, std::size_t max_bytes) {
  const Socket owned = std::move(socket);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  char discard[4096];
  std::size_t drained = 0;
  while (drained < max_bytes) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd readable = {owned.fd(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got =
        ::recv(owned.fd(), discard, std::min(sizeof discard, max_bytes - drained), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return;
    drained += static_cast<std::size_t>(got);
  }
}

// The end of the peer's stream shows as POLLRDHUP, also once a receive has taken it; a peek alone
// cannot tell it apart from a peer that merely went quiet after some bytes.
bool has_queued_line(int fd, std::span<char> window) {
  pollfd readable = {fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&readable, 1, 0) <= 0) return false;
  if ((readable.revents & POLLRDHUP) != 0) return true;
  if ((readable.revents & POLLIN) == 0 || window.empty()) return false;
  const ssize_t queued = ::recv(fd, window.data(), window.size(), MSG_PEEK | MSG_DONTWAIT);
  if (queued <= 0) return false;
  const std::string_view bytes(window.data(), static_cast<std::size_t>(queued));
  return bytes.size() == window.size() || bytes.find('\n') != std::string_view::npos;
}

// Linux keeps what was queued before SHUT_RD for the next receives, and wakes a waiting one.
void shutdown_receiving(int fd) { ::shutdown(fd, SHUT_RD); }

void close_socket(Socket&& socket) { const Socket closing = std::move(socket); }

}  // namespace pomelark::runtime
