// The sign-in bridge's listener: accepts connections on the loopback socket for the life of the process
// and gives each one a thread of its own.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/runtime/socket.hpp"
#include "platform/shell/shell.hpp"
#include "platform/url/url.hpp"

namespace pomelark::bridge {

// What the listener thread owns from its start: its own handle and site copies, and the listening
// socket (bound to 127.0.0.1 and listening before the thread starts).
struct ListenerThreadRecord {
  shell::ShellHandle handle;
  url::ParsedUrl site_url;
  runtime::Socket listener;
};

// Connection threads alive at once. Each may live long (every receive may wait CALLBACK_READ_TIMEOUT,
// and the request may trickle in byte by byte), so without a bound any local program could make the
// process run out of threads or memory. A connection beyond it is closed at once, unanswered and
// without a message, and the listener goes on.
inline constexpr std::size_t MAX_CONNECTION_THREADS = 1024;

// Pause before waiting again after a failed accept (out of descriptors, buffers, memory ...): such a
// failure usually lasts, and a listener that retried at once would spin a core on it.
inline constexpr std::chrono::milliseconds FIRST_ACCEPT_PAUSE{5};
inline constexpr std::chrono::milliseconds MAX_ACCEPT_PAUSE{1000};

// The pause after one more failed accept in a row: FIRST_ACCEPT_PAUSE after a success (`previous` of
// zero), then doubling up to MAX_ACCEPT_PAUSE.
std::chrono::milliseconds next_accept_pause(std::chrono::milliseconds previous);

// Body of the listener thread, which is detached and never joined. Takes the record over and serves
// its socket for the life of the process.
[[noreturn]] void listener_thread_entry(ListenerThreadRecord record);

// Waits for connections for ever. Each accepted one gets a detached thread that owns the connection
// and its own handle and site copies; nothing else is shared with it but the count of live threads.
[[noreturn]] void run_callback_listener(shell::ShellHandle handle, url::ParsedUrl site_url,
                                        runtime::Socket listener);

}  // namespace pomelark::bridge
