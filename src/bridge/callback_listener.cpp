#include "src/bridge/callback_listener.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <thread>
#include <utility>

#include "platform/runtime/descriptor_limit.hpp"
#include "platform/runtime/system_error.hpp"
#include "platform/runtime/thread.hpp"
#include "src/bridge/callback_connection.hpp"

namespace pomelark::bridge {

namespace {

// A connection thread's hold on its place under the bound. Destroyed when nothing of the connection is
// left, it tells the listener that the place is free.
struct ConnectionPlace {
  explicit ConnectionPlace(std::shared_ptr<ConnectionPhase> shared) : phase(std::move(shared)) {}
  ConnectionPlace(ConnectionPlace&&) = default;
  ConnectionPlace& operator=(ConnectionPlace&&) = delete;
  ~ConnectionPlace() {
    if (phase) phase->end();
  }
  std::shared_ptr<ConnectionPhase> phase;
};

// What a connection thread owns. The place comes first so that it is destroyed last: it is given back
// only when the connection has been closed.
struct ConnectionThreadRecord {
  ConnectionPlace place;
  shell::ShellHandle handle;
  url::ParsedUrl site_url;
  runtime::Socket connection;
};

void connection_thread_entry(ConnectionThreadRecord record) {
  handle_callback_connection(std::move(record.handle), std::move(record.site_url),
                             std::move(record.connection), *record.place.phase);
}

// A connection as the listener remembers it, in the order they were accepted. Only the listener
// thread sees this list; it shares each entry's phase with that connection's thread alone.
struct HeldConnection {
  std::shared_ptr<ConnectionPhase> phase;
  int fd;  // the connection's descriptor: the listener may use it only through phase->evict
};

// Makes room for one more connection: forgets the ones that have ended, then evicts the one that has
// waited longest for its request line. False when every one held has its line in: nothing can go.
bool make_room(std::deque<HeldConnection>& held, std::size_t bound) {
  std::erase_if(held, [](const HeldConnection& connection) { return connection.phase->has_ended(); });
  if (held.size() < bound) return true;
  for (auto oldest = held.begin(); oldest != held.end(); ++oldest) {
    if (oldest->phase->evict(oldest->fd)) {
      // Its thread closes it a moment later; the place counts as free from here on.
      held.erase(oldest);
      return true;
    }
  }
  return false;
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

std::size_t connection_bound(std::size_t descriptor_limit) {
  return std::clamp<std::size_t>(descriptor_limit / DESCRIPTOR_SHARE_DIVISOR, 1, MAX_CONNECTION_THREADS);
}

std::chrono::milliseconds next_accept_pause(std::chrono::milliseconds previous) {
  if (previous < FIRST_ACCEPT_PAUSE) return FIRST_ACCEPT_PAUSE;
  return std::min(previous * 2, MAX_ACCEPT_PAUSE);
}

void listener_thread_entry(ListenerThreadRecord record) {
  run_callback_listener(std::move(record.handle), std::move(record.site_url), std::move(record.listener));
}

void run_callback_listener(shell::ShellHandle handle, url::ParsedUrl site_url, runtime::Socket listener) {
  const std::size_t bound = connection_bound(runtime::descriptor_limit());
  std::deque<HeldConnection> held;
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

    // The newcomer is served, a slow one goes: a genuine callback sends its line at once, so it is never
    // the one that has waited longest.
    if (!make_room(held, bound)) {
      runtime::close_socket(std::move(*connection));
      continue;
    }

    // The peer's address is not looked at: the socket is bound to the loopback address.
    auto phase = std::make_shared<ConnectionPhase>();
    const int fd = connection->fd();
    ConnectionThreadRecord record{ConnectionPlace(phase), shell::shell_clone_handle(handle), site_url,
                                  std::move(*connection)};

    // A thread that cannot be created takes its body, and with it the record, along: the connection
    // is closed unanswered, and the listener goes on with the next one.
    auto thread = runtime::start_thread(runtime::ThreadOptions{}, [record = std::move(record)]() mutable {
      connection_thread_entry(std::move(record));
    });
    if (!thread) continue;
    std::move(*thread).detach();
    held.push_back(HeldConnection{std::move(phase), fd});
  }
}

}  // namespace pomelark::bridge
