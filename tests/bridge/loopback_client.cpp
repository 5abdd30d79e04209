#include "tests/bridge/loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <utility>

namespace pomelark::bridge::test_support {

// SOCK_CLOEXEC keeps the descriptor out of any program the tests start.
runtime::Socket new_client_socket() {
  return runtime::Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool connect_socket(const runtime::Socket& client, std::uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

runtime::Socket connect_client(std::uint16_t port) {
  runtime::Socket client = new_client_socket();
  if (!client.is_open() || !connect_socket(client, port)) return runtime::Socket();
  return client;
}

bool send_text(const runtime::Socket& client, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a connection the server closed fail with an error instead of
    // raising SIGPIPE; a partial send continues from where it stopped.
    const ssize_t sent = ::send(client.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void end_sending(const runtime::Socket& client) { ::shutdown(client.fd(), SHUT_WR); }

// Moved into a local so the caller's socket is left empty; linger on with zero seconds makes the
// close discard unsent data and send a reset instead of an orderly end.
void reset_connection(runtime::Socket&& client) {
  const runtime::Socket closing = std::move(client);
  const linger abort_on_close = {1, 0};
  ::setsockopt(closing.fd(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

Reply read_reply(const runtime::Socket& client, std::chrono::seconds patience) {
  // With this timeout a receive that waits longer than `patience` fails with EAGAIN or
  // EWOULDBLOCK, which returns what came so far with `ended` false.
  const timeval timeout = {static_cast<time_t>(patience.count()), 0};
  ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  Reply reply;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(client.fd(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return reply;
    // Zero is the server's orderly close; any other error also ends the reply, and only ECONNRESET
    // marks it reset.
    if (got <= 0) {
      reply.ended = true;
      reply.reset = got < 0 && errno == ECONNRESET;
      return reply;
    }
    reply.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Reply exchange(std::uint16_t port, std::string_view request) {
  const runtime::Socket client = connect_client(port);
  // A failed connect or send gives an empty Reply with `ended` false, as a server that never
  // answered would.
  if (!client.is_open() || !send_text(client, request)) return Reply{};
  end_sending(client);
  return read_reply(client);
}

// Cycles the 64-character alphabet: length 3 gives "abc", length 65 the whole alphabet and then
// "a".
std::string code_of_length(std::size_t length) {
  constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  std::string code;
  for (std::size_t i = 0; i < length; ++i) code += alphabet[i % alphabet.size()];
  return code;
}

// Only the soft limit moves, never past the hard one: soft 1024, hard 4096, wanted 2000 sets the
// soft limit to 2000; wanted 5000 returns false and changes nothing.
bool allow_open_descriptors(std::size_t wanted) {
  rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace pomelark::bridge::test_support
