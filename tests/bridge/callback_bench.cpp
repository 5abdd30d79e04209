// Figures for the bridge on loopback: callbacks per second and the latency from connect to the end of
// the answer (p50, p99), for the 404 and the 303, alone and while 1,000 idle connections are held open;
// beside them the floor, a minimal single-threaded epoll server in this process that answers the same
// 303; the 303 while another program holds 2,000 connections that trickle a byte a second, with the
// share of a core that the process spends meanwhile; and genuine callbacks while another program floods
// the bridge with 2,000 connections whose whole lines are in (each answered 404 and held open through
// the bridge's drain). Under both loads it counts the genuine callbacks sent, answered 303 and closed
// unanswered, and the peaks of the bridge's connection threads and descriptors against its bound. It
// prints figures and judges nothing; ctest never runs it.
//   callback_bench [callbacks per scenario, default 5000]
#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/runtime/descriptor_limit.hpp"
#include "src/bridge/callback_listener.hpp"
#include "tests/bridge/connection_census.hpp"
#include "tests/bridge/loopback_client.hpp"
#include "tests/bridge/test_server.hpp"

extern char** environ;

namespace {

using namespace pomelark;
using Clock = std::chrono::steady_clock;

constexpr std::size_t IDLE_CONNECTIONS = 1000;
constexpr std::size_t LOAD_CONNECTIONS = 2000;
// Under the flood of whole lines, genuine callbacks come from this many clients at once, each one after
// another: every callback waits for a place behind the flood's connections.
constexpr int FLOOD_CALLBACKS = 1000;
constexpr int FLOOD_CLIENTS = 50;
// How often the census of the bridge's threads and descriptors is taken while a load lasts.
constexpr auto CENSUS_SPACING = std::chrono::milliseconds(10);
// The load settles (every connection opened, the bound filled) before the callbacks under it begin.
constexpr auto LOAD_SETTLING = std::chrono::seconds(5);
constexpr auto LOAD_MEASURED = std::chrono::seconds(15);
// Callbacks under the load come this far apart, so that the process's CPU is the load's, not theirs.
constexpr auto LOAD_CALLBACK_SPACING = std::chrono::milliseconds(50);

struct Scenario {
  const char* name;
  std::string request;
  std::string_view answer;
};

struct Figures {
  double per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  int sent = 0;
  int wrong = 0;
  int answered = 0;    // with the scenario's answer
  int unanswered = 0;  // closed, in order or by a reset, without a byte
  int resets = 0;      // ended by a reset, answered or not
};

// Outcomes and latencies of callbacks, gathered on one thread.
class Tally {
 public:
  void add(const Scenario& scenario, const bridge::test_support::Reply& reply, Clock::duration took) {
    latencies_us_.push_back(std::chrono::duration<double, std::micro>(took).count());
    const bool right = reply.ended && reply.bytes == scenario.answer;
    figures_.answered += right ? 1 : 0;
    figures_.wrong += right ? 0 : 1;
    figures_.unanswered += reply.ended && reply.bytes.empty() ? 1 : 0;
    figures_.resets += reply.reset ? 1 : 0;
  }

  void add(const Tally& other) {
    latencies_us_.insert(latencies_us_.end(), other.latencies_us_.begin(), other.latencies_us_.end());
    figures_.answered += other.figures_.answered;
    figures_.wrong += other.figures_.wrong;
    figures_.unanswered += other.figures_.unanswered;
    figures_.resets += other.figures_.resets;
  }

  Figures figures(Clock::duration took) {
    Figures figures = figures_;
    figures.sent = static_cast<int>(latencies_us_.size());
    figures.per_second = figures.sent / std::chrono::duration<double>(took).count();
    std::sort(latencies_us_.begin(), latencies_us_.end());
    const auto percentile = [&](int p) {
      return latencies_us_[latencies_us_.size() * static_cast<std::size_t>(p) / 100];
    };
    figures.p50_us = percentile(50);
    figures.p99_us = percentile(99);
    return figures;
  }

 private:
  std::vector<double> latencies_us_;
  Figures figures_;
};

// Idle connections that the bridge must not time out while they are held: each gets a byte (never a
// line feed) every two seconds, well inside the five-second receive timeout. They are held for less
// than the request line's deadline.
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

// The floor: one thread, epoll, no parsing. It answers `answer` once a connection's first line feed (or
// its end) has come, shuts its sending side down at once and closes when the client has closed too.
// Runs detached for the life of the benchmark.
std::uint16_t start_floor_server(std::string_view answer) {
  auto server = bridge::test_support::open_test_server(1024);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    std::exit(1);
  }
  const std::uint16_t port = server->port;
  std::thread([listener = std::move(server->listener), answer] {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    ::fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
    epoll_event event = {EPOLLIN, {.fd = listener.fd()}};
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener.fd(), &event);
    std::unordered_map<int, bool> answered;
    epoll_event ready[64];
    char buffer[8192];
    for (;;) {
      const int count = ::epoll_wait(epoll, ready, 64, -1);
      for (int i = 0; i < count; ++i) {
        const int fd = ready[i].data.fd;
        if (fd == listener.fd()) {
          for (int accepted;
               (accepted = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            epoll_event readable = {EPOLLIN, {.fd = accepted}};
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, accepted, &readable);
            answered[accepted] = false;
          }
          continue;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EAGAIN) continue;
        if (!answered[fd] &&
            (got <= 0 ||
             std::string_view(buffer, static_cast<std::size_t>(got)).find('\n') != std::string_view::npos)) {
          (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          ::shutdown(fd, SHUT_WR);
          answered[fd] = true;
        }
        if (got <= 0) {
          answered.erase(fd);
          ::close(fd);
        }
      }
    }
  }).detach();
  return port;
}

// One exchange, timed from connect to the end of the answer.
void exchange_into(Tally& tally, const Scenario& scenario, std::uint16_t port) {
  const auto connect_time = Clock::now();
  const auto reply = bridge::test_support::exchange(port, scenario.request);
  tally.add(scenario, reply, Clock::now() - connect_time);
}

// `callbacks` exchanges one after another, `spacing` apart, after a warm-up of a twentieth of them.
Figures measure(const Scenario& scenario, std::uint16_t port, int callbacks,
                std::chrono::milliseconds spacing = std::chrono::milliseconds(0)) {
  for (int i = 0; i < callbacks / 20; ++i) bridge::test_support::exchange(port, scenario.request);
  Tally tally;
  const auto start = Clock::now();
  for (int i = 0; i < callbacks; ++i) {
    if (spacing.count() > 0) std::this_thread::sleep_for(spacing);
    exchange_into(tally, scenario, port);
  }
  return tally.figures(Clock::now() - start);
}

// `callbacks` exchanges from `clients` threads at once, each making its share one after another.
Figures measure_concurrently(const Scenario& scenario, std::uint16_t port, int callbacks, int clients) {
  std::vector<Tally> tallies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  threads.reserve(tallies.size());
  const auto start = Clock::now();
  for (Tally& tally : tallies) {
    threads.emplace_back([&tally, &scenario, port, share = callbacks / clients] {
      for (int i = 0; i < share; ++i) exchange_into(tally, scenario, port);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto took = Clock::now() - start;
  Tally all;
  for (const Tally& tally : tallies) all.add(tally);
  return all.figures(took);
}

void print(const char* name, const char* setting, const Figures& figures) {
  std::printf("%-4s %-42s %12.0f %10.1f %10.1f %8d\n", name, setting, figures.per_second, figures.p50_us,
              figures.p99_us, figures.wrong);
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// CPU time of the whole process (every thread, ended ones too) and of the calling thread.
double process_cpu_seconds() {
  rusage usage = {};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}
double thread_cpu_seconds() {
  timespec now = {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the bridge holds while a load lasts, looked at every CENSUS_SPACING from a thread of its own:
// the peaks of its connection threads (the process's threads beyond `other_threads`, which the caller
// counts: its own and this census's) and of the connections on `port` whose descriptors it holds.
class Census {
 public:
  Census(std::uint16_t port, std::size_t other_threads)
      : looker_([this, port, other_threads] {
          const double cpu_start = thread_cpu_seconds();
          while (!stopping_) {
            const std::size_t threads = bridge::test_support::live_threads();
            peak_threads_ = std::max(peak_threads_, threads > other_threads ? threads - other_threads : 0);
            peak_descriptors_ = std::max(peak_descriptors_, bridge::test_support::open_connections_on(port));
            std::this_thread::sleep_for(CENSUS_SPACING);
          }
          cpu_seconds_ = thread_cpu_seconds() - cpu_start;
        }) {}
  ~Census() { stop(); }
  Census(const Census&) = delete;
  Census& operator=(const Census&) = delete;

  void stop() {
    stopping_ = true;
    if (looker_.joinable()) looker_.join();
  }
  // After stop().
  std::size_t peak_threads() const { return peak_threads_; }
  std::size_t peak_descriptors() const { return peak_descriptors_; }
  double cpu_seconds() const { return cpu_seconds_; }

 private:
  std::atomic<bool> stopping_{false};
  std::size_t peak_threads_ = 0;
  std::size_t peak_descriptors_ = 0;
  double cpu_seconds_ = 0;
  std::thread looker_;  // last: it starts once the rest is made
};

// The process's threads once the bridge holds no connection (the last ones have closed theirs and
// exited): the benchmark's own, which a census does not count as the bridge's.
std::size_t settled_threads(std::uint16_t port) {
  for (int tries = 0; tries < 3000 && bridge::test_support::open_connections_on(port) > 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return bridge::test_support::live_threads();
}

// The trickling load as a program of its own, so that its CPU is not this process's. Its standard
// output comes back through a pipe; it says "holding N" once its connections are opened.
struct LoadProgram {
  pid_t pid = -1;
  FILE* output = nullptr;
};

LoadProgram start_load(std::uint16_t port, std::chrono::seconds lasting, const char* way) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  const std::string port_text = std::to_string(port);
  const std::string connections = std::to_string(LOAD_CONNECTIONS);
  const std::string seconds = std::to_string(lasting.count());
  char* argv[] = {const_cast<char*>(POMELARK_TRICKLE_LOAD),
                  const_cast<char*>(port_text.c_str()),
                  const_cast<char*>(connections.c_str()),
                  const_cast<char*>(seconds.c_str()),
                  const_cast<char*>(way),
                  nullptr};
  LoadProgram load;
  const int failed = ::posix_spawn(&load.pid, POMELARK_TRICKLE_LOAD, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (failed != 0) {
    ::close(pipe_ends[0]);
    return {};
  }
  load.output = ::fdopen(pipe_ends[0], "r");
  char line[128] = {};
  if (load.output == nullptr || std::fgets(line, sizeof line, load.output) == nullptr) {
    std::fprintf(stderr, "the load program did not start (%s)\n", POMELARK_TRICKLE_LOAD);
    std::exit(1);
  }
  return load;
}

// Waits for the load program to end (by itself, or sent SIGTERM first when `stop`) and gives its last
// line, which counts the connections that the bridge ended.
std::string end_load(LoadProgram& load, bool stop) {
  if (stop) ::kill(load.pid, SIGTERM);
  std::string ended;
  char line[128] = {};
  while (std::fgets(line, sizeof line, load.output) != nullptr) ended = line;
  std::fclose(load.output);
  ::waitpid(load.pid, nullptr, 0);
  return ended;
}

// The genuine callbacks under a load, and what the bridge held meanwhile.
struct UnderLoad {
  const char* load;
  Figures genuine;
  std::size_t peak_threads = 0;
  std::size_t peak_descriptors = 0;
};

// The 303 while the trickling load lasts, and the share of a core that this process spends meanwhile,
// less what the client (this thread) and the census spend. The callbacks come as far apart without the
// load first: a callback after a pause meets cold caches and sleeping processors, which one right after
// another does not, so only these figures compare.
UnderLoad measure_under_trickling_load(const Scenario& see_other, std::uint16_t port) {
  const int callbacks = static_cast<int>(LOAD_MEASURED / LOAD_CALLBACK_SPACING);
  const Figures alone = measure(see_other, port, callbacks, LOAD_CALLBACK_SPACING);

  const auto lasting = std::chrono::duration_cast<std::chrono::seconds>(LOAD_SETTLING + LOAD_MEASURED) +
                       std::chrono::seconds(5);
  const std::size_t own_threads = settled_threads(port) + 1;  // and the census
  LoadProgram load = start_load(port, lasting, "trickle");
  std::this_thread::sleep_for(LOAD_SETTLING);

  Census census(port, own_threads);
  const auto wall_start = Clock::now();
  const double process_start = process_cpu_seconds();
  const double client_start = thread_cpu_seconds();
  const Figures figures = measure(see_other, port, callbacks, LOAD_CALLBACK_SPACING);
  census.stop();
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  const double bridge_cpu =
      (process_cpu_seconds() - process_start) - (thread_cpu_seconds() - client_start) - census.cpu_seconds();
  // It ends by itself; its last line comes then.
  const std::string ended = end_load(load, false);

  std::printf(
      "\n%d callbacks %lld ms apart, alone and while another program holds %zu connections that "
      "trickle a byte a second:\n",
      callbacks, static_cast<long long>(LOAD_CALLBACK_SPACING.count()), LOAD_CONNECTIONS);
  print("303", "bridge alone, callbacks apart", alone);
  print("303", "bridge under the trickling load", figures);
  std::printf("the load program, in %lld s: %s", static_cast<long long>(lasting.count()), ended.c_str());
  std::printf("p99 under the load / p99 alone: %.2f (aim: at most 3)\n", figures.p99_us / alone.p99_us);
  std::printf(
      "the process's CPU while the load lasts, without the client's and the census's: %.1f%% of a core "
      "(aim: under 10%%)\n",
      100 * bridge_cpu / wall);
  return {"trickle: a byte a second", figures, census.peak_threads(), census.peak_descriptors()};
}

// Genuine callbacks, many at once, while another program floods the bridge with connections whose
// whole lines are in: each is answered 404 and then held open by its client until the bridge ends it.
UnderLoad measure_under_flood_of_lines(const Scenario& see_other, std::uint16_t port) {
  const std::size_t own_threads = settled_threads(port) + 1 + FLOOD_CLIENTS;  // the census, the clients
  LoadProgram load = start_load(port, std::chrono::seconds(3600), "lines");
  std::this_thread::sleep_for(LOAD_SETTLING);

  Census census(port, own_threads);
  const Figures figures = measure_concurrently(see_other, port, FLOOD_CALLBACKS, FLOOD_CLIENTS);
  census.stop();
  const std::string ended = end_load(load, true);

  std::printf(
      "\n%d callbacks from %d clients at once, while another program floods the bridge with %zu "
      "connections whose lines are whole (404, then held open until the bridge ends them):\n",
      FLOOD_CALLBACKS, FLOOD_CLIENTS, LOAD_CONNECTIONS);
  print("303", "bridge under the flood of whole lines", figures);
  std::printf("the load program: %s", ended.c_str());
  return {"whole lines: 404, held open", figures, census.peak_threads(), census.peak_descriptors()};
}

// Under each load: the genuine callbacks and the peaks of what the bridge held, against its bound.
void print_bound(std::size_t bound, const std::vector<UnderLoad>& loads) {
  std::printf(
      "\ngenuine callbacks under %zu connections of another program; the bridge's bound: %zu connections "
      "(peaks looked at every %lld ms)\n",
      LOAD_CONNECTIONS, bound, static_cast<long long>(CENSUS_SPACING.count()));
  std::printf("%-30s %6s %6s %11s %6s %13s %17s\n", "load", "sent", "303", "unanswered", "reset",
              "peak threads", "peak descriptors");
  for (const UnderLoad& under : loads) {
    std::printf("%-30s %6d %6d %11d %6d %13zu %17zu\n", under.load, under.genuine.sent,
                under.genuine.answered, under.genuine.unanswered, under.genuine.resets, under.peak_threads,
                under.peak_descriptors);
  }
  std::printf("(aim: unanswered 0; peak threads at most %zu, peak descriptors at most %zu)\n", bound,
              bound + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int callbacks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  // As the program does at its start: the bridge's bound follows the limit in force.
  const std::size_t limit = runtime::raise_descriptor_limit();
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
  const std::uint16_t floor_port = start_floor_server(bridge::test_support::TEST_SEE_OTHER);

  const std::string code = bridge::test_support::code_of_length(43);
  const Scenario not_found{"404", "GET /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                           bridge::test_support::TEST_NOT_FOUND};
  const Scenario see_other{"303", "GET /callback?code=" + code + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                           bridge::test_support::TEST_SEE_OTHER};
  std::printf("descriptor limit %zu, so the bridge holds at most %zu connections\n", limit,
              bridge::connection_bound(limit));
  std::printf("%d callbacks per line, one after another; latency from connect to the end of the answer\n",
              callbacks);
  std::printf("%-4s %-42s %12s %10s %10s %8s\n", "", "", "callbacks/s", "p50 us", "p99 us", "wrong");
  const Figures floor = measure(see_other, floor_port, callbacks);
  print("303", "floor: one-thread epoll server", floor);
  print("404", "bridge alone", measure(not_found, port, callbacks));
  const Figures alone = measure(see_other, port, callbacks);
  print("303", "bridge alone", alone);
  {
    const IdleConnections idle(port, IDLE_CONNECTIONS);
    print("404", "bridge with 1000 idle connections", measure(not_found, port, callbacks));
    print("303", "bridge with 1000 idle connections", measure(see_other, port, callbacks));
  }
  std::printf("p50 of the bridge's 303 alone / the floor's: %.2f (aim: at most 1.6)\n",
              alone.p50_us / floor.p50_us);

  const std::vector<UnderLoad> loads = {measure_under_trickling_load(see_other, port),
                                        measure_under_flood_of_lines(see_other, port)};
  print_bound(bridge::connection_bound(limit), loads);
  return 0;
}
