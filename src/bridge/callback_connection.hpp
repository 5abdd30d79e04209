// One connection of the sign-in bridge: read the request line, answer it, hand the code on.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/runtime/socket.hpp"
#include "platform/shell/shell.hpp"
#include "platform/url/url.hpp"
#include "src/bridge/connection_phase.hpp"

namespace pomelark::bridge {

// Bounds each receive on its own: a client that sends nothing for this long is closed.
inline constexpr std::chrono::microseconds CALLBACK_READ_TIMEOUT = std::chrono::seconds(5);

// Bounds the request line as a whole, as servers bound slow headers: a browser sends its line at once,
// and a client that is still trickling it this long after connecting is closed unanswered, without a
// message, as a silent one is. Four receive timeouts: far more than any real client needs, even on a
// busy machine, and a trickling client holds its thread for seconds instead of hours.
inline constexpr std::chrono::seconds CALLBACK_LINE_DEADLINE{20};

// After an answer, what the browser still sends (its headers, which we never read) is read away for at
// most this long and this much before the close; closing with unread data would reset the connection,
// and a reset can make the browser drop the 303 it has just been sent.
inline constexpr std::chrono::milliseconds ANSWER_DRAIN_BUDGET{250};
inline constexpr std::size_t ANSWER_DRAIN_LIMIT = std::size_t{64} * 1024;

inline constexpr std::string_view FAILURE_LINE_TEMPLATE = "sign-in callback failed: {}\n";

// Runs on the connection's own thread and owns the first three arguments; closes the connection on every
// path. At most one answer is written. After a 303 has been written, and only then, the page call, the
// restore and the focus are posted to window "main" (when it exists) in that order, without waiting for
// them. A failure ends in the failure rule: one line on standard error, none for a timeout.
// `phase` is shared with the listener, which may evict the connection while its request line is read;
// an evicted connection is closed without answer or message, unless its whole line had come by then.
// The reading is handed over to the listener however the call ends. `phase` must outlive the call.
void handle_callback_connection(shell::ShellHandle handle, url::ParsedUrl site_url,
                                runtime::Socket connection, ConnectionPhase& phase);

}  // namespace pomelark::bridge
