// TCP sockets on the loopback interface, as the sign-in bridge uses them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/runtime/system_error.hpp"

namespace pomelark::runtime {

// An owned socket descriptor; closed when destroyed. Move-only.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();  // gives up ownership

 private:
  int fd_ = -1;
};

// IPv4 stream socket, close-on-exec, address reuse, bound to `host:port` and listening; blocking.
// Broken-pipe signals: Linux has no per-socket switch; send_all passes MSG_NOSIGNAL on every send.
// On a failure after the socket was made, the socket is closed before the error is given.
tl::expected<Socket, IoError> listen_tcp(std::string_view ipv4_host, std::uint16_t port, int backlog);

// The port the socket is bound to; an address family other than IPv4/IPv6 is invalid_input.
tl::expected<std::uint16_t, IoError> local_port_of(const Socket& socket);

// Waits for a connection (interrupted waits retried). The new socket is close-on-exec; a socket
// whose flag cannot be set or whose peer is not IPv4/IPv6 is closed before the error is given.
tl::expected<Socket, IoError> accept_connection(const Socket& listener);

// SO_RCVTIMEO: bounds each receive on its own. A receive that times out fails with would_block.
// A timeout of zero or less is invalid_input (the kernel would read zero as "no timeout").
tl::expected<void, IoError> set_receive_timeout(const Socket& socket, std::chrono::microseconds timeout);

// Reads through a buffer of `buffer_size` bytes, `limit` bytes at the most in all, up to and including
// the first line feed, or to the end of the stream (a receive of 0 bytes, or the limit reached).
// Interrupted receives are retried; another receive error ends the reading with that error (it wins
// over a UTF-8 failure); the line must be valid UTF-8, else invalid_data. Bytes after the first line
// feed are not examined. A buffer_size of 0 is invalid_input.
// Each receive waits at most the socket's receive timeout, and none goes on past `deadline`: a line
// still incomplete then is timed_out, however steadily its bytes came. As the deadline nears, the
// socket's receive timeout is shortened to what is left of it.
tl::expected<std::string, IoError> read_text_line(
    const Socket& socket, std::size_t buffer_size, std::size_t limit,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Writes every byte in order (interrupted sends retried, partial sends continued; a send that takes
// no byte is write_zero). Never raises the broken-pipe signal.
tl::expected<void, IoError> send_all(const Socket& socket, std::string_view bytes);

// Tells the peer that nothing more comes (FIN): it sees the end of the answer now, while the socket
// stays open for what the peer still sends.
void shutdown_sending(const Socket& socket);

// Ends a connection whose sending side is shut down: reads and discards what the peer still sends, for
// at most `budget` and `max_bytes`, then closes. So a peer whose request was not read in full gets
// the answer before the close instead of a reset.
void drain_and_close(Socket&& socket, std::chrono::milliseconds budget, std::size_t max_bytes);

// Whether a line waits unreceived on the connection whose descriptor is `fd`, as read_text_line would
// end it: a line feed within the first `window.size()` queued bytes, that many bytes queued, or the end
// of the peer's stream. Looks without receiving and without waiting (the bytes stay for whoever
// receives them), so another thread may be receiving meanwhile. `window` is scratch space.
// The caller must know that nobody closes `fd` meanwhile: once closed, its number may name another file.
bool has_queued_line(int fd, std::span<char> window);

// Ends receiving on the connection whose descriptor is `fd`, without closing the descriptor: a receive
// waiting on it wakes at once. Bytes already queued are still received first, then the end of the
// stream; the sending side stays open, so an answer can still be written. Any thread, under the same
// condition as has_queued_line.
void shutdown_receiving(int fd);

void close_socket(Socket&& socket);

}  // namespace pomelark::runtime
