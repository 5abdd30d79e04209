// Where one connection of the bridge stands while it reads its request line: the one value that its
// thread and the listener share, so that the listener can end a slow connection to make room.
#pragma once

#include <atomic>
#include <cstdint>

namespace pomelark::bridge {

// A connection starts out reading. Exactly one side leaves that phase, by compare-and-swap: the
// connection's thread once its request line is in (or could not be read), or the listener evicting it.
// The listener touches the connection's descriptor only between winning its swap and marking the
// eviction done, and the thread closes the descriptor only after it won its own swap or saw that mark:
// so the listener never shuts down a number that the thread has closed and the system may have given
// to another file.
class ConnectionPhase {
 public:
  // The connection's thread, when its reading is over. True: the connection is the thread's to answer,
  // and the listener leaves it alone. False: the listener evicted it; this returns once the listener is
  // done with the descriptor, and the thread closes it and ends without answer or message.
  bool finish_reading();

  // The connection's thread, after it closed the connection: its place under the bound is free.
  void end();

  // The listener: when the connection still reads its request line, shuts it down (a receive waiting
  // on `fd`, its descriptor, returns at once) and gives true. False when its line is already in or it
  // has ended; `fd` is not touched then.
  bool evict(int fd);

  // The listener: the thread has closed the connection (after answering it or after an eviction).
  bool has_ended() const;

 private:
  enum class Phase : std::uint8_t { reading, line_complete, evicting, evicted, ended };
  std::atomic<Phase> phase_{Phase::reading};
};

}  // namespace pomelark::bridge
