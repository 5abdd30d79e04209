// One connection of the sign-in bridge: read the request line, answer it, hand the code on.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/runtime/socket.hpp"
#include "platform/shell/shell.hpp"
#include "platform/url/url.hpp"

namespace pomelark::bridge {

// Bounds each receive on its own, not the request: a client that keeps sending stays connected, for at
// most REQUEST_READ_LIMIT bytes (callback_request.hpp).
inline constexpr std::chrono::microseconds CALLBACK_READ_TIMEOUT = std::chrono::seconds(5);

// After an answer, what the browser still sends (its headers, which we never read) is read away for at
// most this long and this much before the close; closing with unread data would reset the connection,
// and a reset can make the browser drop the 303 it has just been sent.
inline constexpr std::chrono::milliseconds ANSWER_DRAIN_BUDGET{250};
inline constexpr std::size_t ANSWER_DRAIN_LIMIT = std::size_t{64} * 1024;

inline constexpr std::string_view FAILURE_LINE_TEMPLATE = "sign-in callback failed: {}\n";

// Runs on the connection's own thread and owns all three arguments; closes the connection on every path.
// At most one answer is written. After a 303 has been written, and only then, the page call, the restore
// and the focus are posted to window "main" (when it exists) in that order, without waiting for them.
// A failure ends in the failure rule: one line on standard error, none for a timeout.
void handle_callback_connection(shell::ShellHandle handle, url::ParsedUrl site_url,
                                runtime::Socket connection);

}  // namespace pomelark::bridge
