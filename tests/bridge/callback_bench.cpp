// Figures for the bridge on loopback: callbacks per second and the latency from connect to the end of
// the answer (p50, p99), for the 404 and the 303, alone and while 1,000 idle connections are held open.
// It prints figures and judges nothing; ctest never runs it.
//   callback_bench [callbacks per scenario, default 5000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "src/bridge/callback_listener.hpp"
#include "tests/bridge/loopback_client.hpp"
#include "tests/bridge/test_server.hpp"

namespace {

using namespace pomelark;
using Clock = std::chrono::steady_clock;

constexpr std::size_t IDLE_CONNECTIONS = 1000;

struct Scenario {
  const char* name;
  std::string request;
  std::string_view answer;
};

// Idle connections that the bridge must not time out while they are held: each gets a byte (never a
// line feed) every two seconds, well inside the five-second receive timeout.
class IdleConnections {
 public:
  IdleConnections(std::uint16_t port, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      clients_.push_back(bridge::test_support::connect_client(port));
      if (!clients_.back().is_open()) {
        std::fprintf(stderr, "could not open idle connection %zu\n", i);
        std::exit(1);
      }
    }
    keeper_ = std::thread([this] {
      while (!stopping_) {
        for (const runtime::Socket& client : clients_) bridge::test_support::send_text(client, "G");
        for (int tick = 0; tick < 20 && !stopping_; ++tick)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~IdleConnections() {
    stopping_ = true;
    keeper_.join();
  }

 private:
  std::vector<runtime::Socket> clients_;
  std::atomic<bool> stopping_{false};
  std::thread keeper_;
};

void run(const Scenario& scenario, std::uint16_t port, int callbacks, const char* setting) {
  for (int i = 0; i < callbacks / 20; ++i) bridge::test_support::exchange(port, scenario.request);  // warm-up
  std::vector<double> latencies_us;
  latencies_us.reserve(static_cast<std::size_t>(callbacks));
  int wrong = 0;
  const auto start = Clock::now();
  for (int i = 0; i < callbacks; ++i) {
    const auto connect_time = Clock::now();
    const auto reply = bridge::test_support::exchange(port, scenario.request);
    const auto end_time = Clock::now();
    if (!reply.ended || reply.bytes != scenario.answer) ++wrong;
    latencies_us.push_back(std::chrono::duration<double, std::micro>(end_time - connect_time).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies_us.begin(), latencies_us.end());
  const auto percentile = [&](int p) {
    return latencies_us[latencies_us.size() * static_cast<std::size_t>(p) / 100];
  };
  std::printf("%-4s %-26s %12.0f %10.1f %10.1f %8d\n", scenario.name, setting, callbacks / seconds,
              percentile(50), percentile(99), wrong);
}

}  // namespace

int main(int argc, char** argv) {
  const int callbacks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  if (!bridge::test_support::allow_open_descriptors(2 * IDLE_CONNECTIONS + 256)) {
    std::fprintf(stderr, "cannot open enough descriptors for %zu idle connections\n", IDLE_CONNECTIONS);
    return 1;
  }
  auto server = bridge::test_support::open_test_server(2048);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  const std::uint16_t port = server->port;
  if (auto started = bridge::test_support::start_detached_listener(*server); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }

  const std::string code = bridge::test_support::code_of_length(43);
  const Scenario scenarios[] = {
      {"404", "GET /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", bridge::test_support::TEST_NOT_FOUND},
      {"303", "GET /callback?code=" + code + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       bridge::test_support::TEST_SEE_OTHER},
  };
  std::printf("%d callbacks per line, one after another; latency from connect to the end of the answer\n",
              callbacks);
  std::printf("%-4s %-26s %12s %10s %10s %8s\n", "", "", "callbacks/s", "p50 us", "p99 us", "wrong");
  for (const Scenario& scenario : scenarios) run(scenario, port, callbacks, "alone");
  {
    const IdleConnections idle(port, IDLE_CONNECTIONS);
    for (const Scenario& scenario : scenarios) run(scenario, port, callbacks, "with 1000 idle connections");
  }
  return 0;
}
