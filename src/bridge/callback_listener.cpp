#include "src/bridge/callback_listener.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/descriptor_limit.hpp"
#include "platform/runtime/system_error.hpp"
#include "platform/runtime/thread.hpp"
#include "src/bridge/callback_connection.hpp"

namespace pomelark::bridge {

namespace {

// A connection thread's hold on its place under the bound. Destroyed when nothing of the connection is
// left, it tells the listener that the thread is ending and can be joined at once.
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

// A connection as the listener holds it, in the order they were accepted. Only the listener thread sees
// this list; it shares each entry's phase with that connection's thread alone.
struct HeldConnection {
  std::shared_ptr<ConnectionPhase> phase;
  int fd;  // the connection's descriptor: the listener may use it only through phase->evict
  runtime::JoinHandle<void> thread;
};

// A place is free only once its thread is gone: an evicted connection keeps its thread and its
// descriptor until that thread has run, and a thread that has given its place back still exits. So the
// listener joins it before another takes the place.
std::vector<HeldConnection>::iterator let_go(std::vector<HeldConnection>& held,
                                             std::vector<HeldConnection>::iterator connection) {
  (void)std::move(connection->thread).join();
  return held.erase(connection);
}

// Frees a place for one more connection, waiting for it when it must. The threads that have ended are
// joined first. When the bound is still full, the connection that has waited longest for its request
// line is evicted and its thread, woken at once, is waited for. A connection whose line is whole, in its
// socket or in its thread's hands, is not evicted; when every one held is such, the newcomer waits for
// the oldest of them, which is being answered and ends within its drain.
void make_room(std::vector<HeldConnection>& held, std::size_t bound) {
  for (auto connection = held.begin(); connection != held.end();) {
    connection = connection->phase->has_ended() ? let_go(held, connection) : connection + 1;
  }
  if (held.size() < bound) return;
  auto leaving = held.begin();  // the oldest, when none can be evicted
  for (auto connection = held.begin(); connection != held.end(); ++connection) {
    if (connection->phase->evict(connection->fd)) {
      leaving = connection;
      break;
    }
  }
  let_go(held, leaving);
}

// Gives the connection a thread that owns it with its own handle and site copies, and holds it. An
// allocation that fails on the way throws before the thread exists: the connection is then closed,
// unanswered, as its owner unwinds, and `held` is as it was.
void start_connection_thread(std::vector<HeldConnection>& held, const shell::ShellHandle& handle,
                             const url::ParsedUrl& site_url, runtime::Socket connection) {
  // The peer's address is not looked at: the socket is bound to the loopback address.
  auto phase = std::make_shared<ConnectionPhase>();
  const int fd = connection.fd();
  ConnectionThreadRecord record{ConnectionPlace(phase), shell::shell_clone_handle(handle), site_url,
                                std::move(connection)};

  // A thread that cannot be created takes its body, and with it the record, along: the connection
  // is closed unanswered, and the listener goes on with the next one.
  auto thread = runtime::start_thread(runtime::ThreadOptions{}, [record = std::move(record)]() mutable {
    connection_thread_entry(std::move(record));
  });
  if (!thread) return;
  // Room was reserved and made beforehand: this takes no allocation and cannot throw.
  held.push_back(HeldConnection{std::move(phase), fd, std::move(*thread)});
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
  std::vector<HeldConnection> held;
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
    make_room(held, bound);

    try {
      held.reserve(bound);  // once, at the first connection
      start_connection_thread(held, handle, site_url, std::move(*connection));
    } catch (const std::bad_alloc&) {
      // Out of memory for this one connection, which is closed unanswered by now. Like a failed accept,
      // such a shortage tends to last: pause, then serve on. The listening socket stays open.
      pause = next_accept_pause(pause);
      std::this_thread::sleep_for(pause);
    }
  }
}

}  // namespace pomelark::bridge
