#include "src/bridge/callback_listener.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <utility>

#include "platform/runtime/system_error.hpp"
#include "platform/runtime/thread.hpp"
#include "src/bridge/callback_connection.hpp"

namespace pomelark::bridge {

namespace {

using LiveThreadCount = std::atomic<std::size_t>;

// One place among MAX_CONNECTION_THREADS, held by a connection thread for its whole life. The count is
// the one variable the bridge's threads share: only the listener adds to it (after checking the bound,
// so the bound holds without a lock), and each thread takes its place back as it ends.
struct ConnectionSlot {
  explicit ConnectionSlot(std::shared_ptr<LiveThreadCount> count) : live(std::move(count)) { ++*live; }
  ConnectionSlot(ConnectionSlot&&) = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (live) --*live;
  }
  std::shared_ptr<LiveThreadCount> live;
};

// What a connection thread owns. The slot comes first so that it is destroyed last: the place is given
// back only when nothing of the connection is left.
struct ConnectionThreadRecord {
  ConnectionSlot slot;
  shell::ShellHandle handle;
  url::ParsedUrl site_url;
  runtime::Socket connection;
};

void connection_thread_entry(ConnectionThreadRecord record) {
  handle_callback_connection(std::move(record.handle), std::move(record.site_url),
                             std::move(record.connection));
}

// Failures that belong to the one connection being accepted (it was reset or refused before we took
// it, or its peer is no internet address): the next accept has every chance, so no pause. Anything
// else is taken to last.
bool is_connection_failure(const runtime::IoError& error) {
  if (error.kind == runtime::IoErrorKind::invalid_input) return true;
  switch (error.code) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::chrono::milliseconds next_accept_pause(std::chrono::milliseconds previous) {
  if (previous < FIRST_ACCEPT_PAUSE) return FIRST_ACCEPT_PAUSE;
  return std::min(previous * 2, MAX_ACCEPT_PAUSE);
}

void listener_thread_entry(ListenerThreadRecord record) {
  run_callback_listener(std::move(record.handle), std::move(record.site_url), std::move(record.listener));
}

void run_callback_listener(shell::ShellHandle handle, url::ParsedUrl site_url, runtime::Socket listener) {
  // Lives as long as the listener or the last connection thread, whichever ends later.
  const auto live_threads = std::make_shared<LiveThreadCount>(0);
  std::chrono::milliseconds pause{0};
  for (;;) {
    // Interrupted waits are retried inside accept_connection; other failures are dropped silently.
    auto connection = runtime::accept_connection(listener);
    if (!connection) {
      if (!is_connection_failure(connection.error())) {
        pause = next_accept_pause(pause);
        std::this_thread::sleep_for(pause);
      }
      continue;
    }
    pause = std::chrono::milliseconds{0};

    if (live_threads->load() >= MAX_CONNECTION_THREADS) {
      runtime::close_socket(std::move(*connection));
      continue;
    }

    // The peer's address is not looked at: the socket is bound to the loopback address.
    ConnectionThreadRecord record{ConnectionSlot(live_threads), shell::shell_clone_handle(handle), site_url,
                                  std::move(*connection)};

    // A thread that cannot be created takes its body, and with it the record, along: the connection
    // is closed unanswered, its slot given back, and the listener goes on with the next one.
    auto thread = runtime::start_thread(runtime::ThreadOptions{}, [record = std::move(record)]() mutable {
      connection_thread_entry(std::move(record));
    });
    if (thread) std::move(*thread).detach();
  }
}

}  // namespace pomelark::bridge
