// What the bridge holds, seen from inside its process: the threads alive and the connections whose
// descriptors are open. For the listener's tests and the benchmark, which count them against the bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pomelark::bridge::test_support {

// Threads of this process that are alive now, as the kernel counts them.
std::size_t live_threads();

// Connections accepted on the local `port` whose descriptors are open in this process now: sockets of
// this process bound to that port that are not listening. The clients' ends are not counted (their
// local port is another).
std::size_t open_connections_on(std::uint16_t port);

}  // namespace pomelark::bridge::test_support
