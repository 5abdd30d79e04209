#include "src/bridge/connection_phase.hpp"

#include <cassert>

#include "platform/runtime/socket.hpp"

namespace pomelark::bridge {

bool ConnectionPhase::finish_reading() {
  Phase expected = Phase::reading;
  if (phase_.compare_exchange_strong(expected, Phase::line_complete, std::memory_order_acq_rel)) return true;
  // Evicting: the listener is about to shut the descriptor down; wait until it has.
  while (expected == Phase::evicting) {
    phase_.wait(Phase::evicting, std::memory_order_acquire);
    expected = phase_.load(std::memory_order_acquire);
  }
  assert(expected == Phase::evicted && "a connection finishes reading once");
  return false;
}

void ConnectionPhase::end() { phase_.store(Phase::ended, std::memory_order_release); }

bool ConnectionPhase::evict(int fd) {
  Phase expected = Phase::reading;
  if (!phase_.compare_exchange_strong(expected, Phase::evicting, std::memory_order_acq_rel)) return false;
  runtime::shutdown_connection(fd);
  phase_.store(Phase::evicted, std::memory_order_release);
  phase_.notify_one();
  return true;
}

bool ConnectionPhase::has_ended() const { return phase_.load(std::memory_order_acquire) == Phase::ended; }

}  // namespace pomelark::bridge
