// Where one connection of the bridge stands while it reads its request line: the one value that its
// thread and the listener share, so that the listener can end a slow connection to make room.
#pragma once

#include <atomic>
#include <cstdint>

namespace pomelark::bridge {

// A connection starts out reading. Exactly one side leaves that phase for good, by compare-and-swap:
// the connection's thread once its request line is in (or could not be read), or the listener evicting
// it. The listener touches the connection's descriptor only while it holds the phase as evicting, and
// the thread closes the descriptor only after it won its own swap or saw the listener let go: so the
// listener never looks at, nor shuts down, a number that the thread has closed and the system may have
// given to another file.
class ConnectionPhase {
 public:
  // The connection's thread, when its reading is over. True: the listener leaves the connection alone.
  // False: the listener evicted it; this returns once the listener is done with the descriptor, whose
  // receiving side is shut then. Either way the connection is the thread's to close.
  bool finish_reading();

  // The connection's thread, after it closed the connection, as its last act: the listener may join it
  // now without waiting long.
  void end();

  // The listener: when the connection still reads its request line and no whole line waits in its
  // socket, shuts its receiving side (a receive waiting on `fd`, its descriptor, returns at once) and
  // gives true. A line that its thread has already received stays the thread's to answer: only the
  // reading ends. False when a whole line waits, when the line is in or when it has ended; the
  // connection then reads on as before.
  bool evict(int fd);

  // The listener: the thread has closed the connection (after answering it or after an eviction).
  bool has_ended() const;

 private:
  enum class Phase : std::uint8_t { reading, line_complete, evicting, evicted, ended };
  std::atomic<Phase> phase_{Phase::reading};
};

// Hands the reading over (ConnectionPhase::finish_reading) exactly once, whichever way the thread
// leaves: also when the reading throws (an allocation fails) and the connection is closed on the way
// out, the listener must have let go of its descriptor first. Made after the connection's owner, it is
// destroyed before it.
class ReadingHandOver {
 public:
  explicit ReadingHandOver(ConnectionPhase& phase) : phase_(phase) {}
  ~ReadingHandOver() {
    if (!handed_over_) (void)phase_.finish_reading();
  }
  ReadingHandOver(const ReadingHandOver&) = delete;
  ReadingHandOver& operator=(const ReadingHandOver&) = delete;

  // finish_reading, once.
  bool finish() {
    handed_over_ = true;
    return phase_.finish_reading();
  }

 private:
  ConnectionPhase& phase_;
  bool handed_over_ = false;
};

}  // namespace pomelark::bridge
