#include "src/bridge/connection_phase.hpp"

#include <array>
#include <cassert>

#include "platform/runtime/socket.hpp"
#include "src/bridge/callback_request.hpp"

namespace pomelark::bridge {

bool ConnectionPhase::finish_reading() {
  for (;;) {
    Phase seen = Phase::reading;
    if (phase_.compare_exchange_strong(seen, Phase::line_complete, std::memory_order_acq_rel)) return true;
    if (seen == Phase::evicted) return false;
    assert(seen == Phase::evicting && "a connection finishes reading once");
    // The listener is looking at the socket; it lets go as evicted or as still reading.
    phase_.wait(Phase::evicting, std::memory_order_acquire);
  }
}

void ConnectionPhase::end() { phase_.store(Phase::ended, std::memory_order_release); }

bool ConnectionPhase::evict(int fd) {
  Phase seen = Phase::reading;
  if (!phase_.compare_exchange_strong(seen, Phase::evicting, std::memory_order_acq_rel)) return false;
  // A genuine callback whose line waits unread (its thread not run yet) is not a slow one. The window
  // is the most that the thread would read, on the listener's stack: nothing here may fail.
  std::array<char, REQUEST_READ_LIMIT> window;
  const bool line_waits = runtime::has_queued_line(fd, window);
  // Only the receiving side: a thread that has just received its whole line, and not yet said so,
  // still answers it.
  if (!line_waits) runtime::shutdown_receiving(fd);
  phase_.store(line_waits ? Phase::reading : Phase::evicted, std::memory_order_release);
  phase_.notify_one();
  return !line_waits;
}

bool ConnectionPhase::has_ended() const { return phase_.load(std::memory_order_acquire) == Phase::ended; }

}  // namespace pomelark::bridge
