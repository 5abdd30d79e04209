// A browser stand-in for the bridge's tests and benchmark: plain POSIX client sockets on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/socket.hpp"

namespace pomelark::bridge::test_support {

// A TCP client socket, not yet connected; not open when it could not be made.
runtime::Socket new_client_socket();

// Connects `client` to 127.0.0.1:`port`; false when that failed.
bool connect_socket(const runtime::Socket& client, std::uint16_t port);

// A client socket connected to 127.0.0.1:`port`; not open when the connection failed.
runtime::Socket connect_client(std::uint16_t port);

// Every byte of `bytes`, in order; false when a send failed.
bool send_text(const runtime::Socket& client, std::string_view bytes);

// Tells the server that nothing more comes (the end of the stream, as a browser's request line that
// ends without a line feed would see it).
void end_sending(const runtime::Socket& client);

// Drops the connection with a reset instead of an orderly close, like a browser tab that went away.
void reset_connection(runtime::Socket&& client);

struct Reply {
  std::string bytes;   // everything the server sent
  bool ended = false;  // the server closed (or reset) the connection; false: `patience` ran out first
  bool reset = false;  // it ended with a reset, which can destroy an answer the client has not read yet
};

// Reads until the server ends the connection, in order or with a reset. `patience` only keeps a broken
// server from hanging a test; nothing measures how long the server took.
Reply read_reply(const runtime::Socket& client, std::chrono::seconds patience = std::chrono::seconds(30));

// One request as a browser makes it: connect, send, end sending, read the reply to its end.
Reply exchange(std::uint16_t port, std::string_view request);

// `length` bytes of the sign-in code alphabet (letters, digits, "-", "_"), in a fixed order.
std::string code_of_length(std::size_t length);

// The reply a good callback gets when the site is https://site.test:8443.
inline constexpr std::string_view TEST_SITE = "https://site.test:8443";
inline constexpr std::string_view TEST_SEE_OTHER =
    "HTTP/1.1 303 See Other\r\nLocation: https://site.test:8443/desktop/done\r\nCache-Control: no-store\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view TEST_NOT_FOUND =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Raises this process's soft limit on open descriptors to at least `wanted`; false when the hard limit
// does not allow it.
bool allow_open_descriptors(std::size_t wanted);

}  // namespace pomelark::bridge::test_support
