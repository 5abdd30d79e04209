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

// Connection threads alive at once, at the most. Each may live up to CALLBACK_LINE_DEADLINE while its
// request line trickles in, so without a bound any local program could take the process's threads,
// memory and descriptors. Far more than sign-ins ever need at once.
inline constexpr std::size_t MAX_CONNECTION_THREADS = 1024;

// The share of the process's descriptor limit that the bridge's connections may hold: a quarter, so
// that three quarters stay for the rest of the process (the display connection, the web view's
// channels to its processes, downloads, the toolkit's own files).
inline constexpr std::size_t DESCRIPTOR_SHARE_DIVISOR = 4;

// How many connections the bridge holds at once under `descriptor_limit`: its share of the limit, at
// least one, at most MAX_CONNECTION_THREADS. When a connection comes while that many are held, the one
// that has waited longest for its request line is evicted to make room: closed unanswered and without a
// message. A connection whose whole line has come, whether it waits in the socket or its thread has
// it, is never evicted; when every held one is such, the newcomer waits until the oldest has been
// answered.
std::size_t connection_bound(std::size_t descriptor_limit);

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

// Waits for connections for ever, holding at most connection_bound of the descriptor limit in force when
// it starts. Each accepted one gets a thread that owns the connection and its own handle and site
// copies; nothing else is shared with it but the connection's phase (connection_phase.hpp). The listener
// joins that thread before it gives the place to another connection, so that no more connection threads
// than the bound are ever alive, and no more connection descriptors than the bound plus one: the
// connection just accepted, while it waits for a place. An allocation that fails for one connection
// closes that one unanswered; the listener pauses and serves on.
[[noreturn]] void run_callback_listener(shell::ShellHandle handle, url::ParsedUrl site_url,
                                        runtime::Socket listener);

}  // namespace pomelark::bridge
