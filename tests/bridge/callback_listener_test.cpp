// The listener: one thread per connection, a bound on live connections that evicts the slowest to make
// room but never one whose line is in, and holds for threads and descriptors; a listener that keeps
// serving through descriptor exhaustion, failed thread starts and failed allocations. Each
// test runs its own listener on its own port; the listener never returns, so its thread is detached on
// purpose and ends with the test process.
#include "src/bridge/callback_listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/allocation_gate.hpp"
#include "tests/bridge/connection_census.hpp"
#include "tests/bridge/loopback_client.hpp"
#include "tests/bridge/stderr_capture.hpp"
#include "tests/bridge/test_server.hpp"
#include "tests/bridge/thread_freezer.hpp"

namespace pomelark::bridge {
namespace {

using namespace std::chrono_literals;
using test_support::Reply;

// Built with AddressSanitizer and UndefinedBehaviorSanitizer (POMELARK_SANITIZE): their run time needs
// descriptors of its own, which one of the faults below takes away.
#if defined(POMELARK_SANITIZED)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

const std::string GOOD_LINE = "GET /callback?code=" + test_support::code_of_length(43) + " HTTP/1.1\r\n";

bool is_readable_within(const runtime::Socket& socket, std::chrono::milliseconds wait) {
  pollfd readable = {socket.fd(), POLLIN, 0};
  return ::poll(&readable, 1, static_cast<int>(wait.count())) > 0;
}

class CallbackListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A backlog that holds every connection the bound test opens at once, so that none waits for a
    // retransmitted handshake while the listener catches up.
    auto server = test_support::open_test_server(2 * static_cast<int>(MAX_CONNECTION_THREADS));
    ASSERT_TRUE(server) << server.error();
    server_.emplace(std::move(*server));
    port_ = server_->port;
  }

  void start_listener(std::function<void()> first = {}) {
    auto started = test_support::start_detached_listener(*server_, std::move(first));
    ASSERT_TRUE(started) << started.error();
  }

  // Starts the listener under a descriptor limit of `limit`, whose bound it takes, and gives the limit
  // back once the listener has read it (it has served a callback): the test's own clients, in this
  // process too, need descriptors besides. Gives the bound.
  std::size_t start_listener_with_bound_of(std::size_t limit, std::function<void()> first = {}) {
    rlimit saved = {};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    start_listener(std::move(first));
    EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    return connection_bound(limit);
  }

  Reply callback() const { return test_support::exchange(port_, GOOD_LINE); }

  std::optional<test_support::TestServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(CallbackListenerTest, AnswersEachConnectionOnItsOwn) {
  start_listener();
  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);
  EXPECT_EQ(test_support::exchange(port_, "GET /elsewhere HTTP/1.1\r\n").bytes, test_support::TEST_NOT_FOUND);
  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);
}

TEST_F(CallbackListenerTest, SlowClientDoesNotHoldUpAnother) {
  start_listener();
  const runtime::Socket slow = test_support::connect_client(port_);
  ASSERT_TRUE(slow.is_open());
  ASSERT_TRUE(test_support::send_text(slow, GOOD_LINE.substr(0, 20)));

  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);

  ASSERT_TRUE(test_support::send_text(slow, GOOD_LINE.substr(20)));
  EXPECT_EQ(test_support::read_reply(slow).bytes, test_support::TEST_SEE_OTHER);
}

// The bound follows the descriptor limit in force when the listener starts; a small limit makes a bound
// that a test can fill.
TEST_F(CallbackListenerTest, GenuineCallbackIsAnsweredWhileTheBoundIsFullOfSlowConnections) {
  constexpr std::size_t LIMIT = 256;
  rlimit limit = {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = LIMIT;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t bound = connection_bound(LIMIT);
  start_listener();

  // Slow clients, each in the middle of its line, hold every place; they are accepted in order.
  std::vector<runtime::Socket> slow;
  for (std::size_t i = 0; i < bound; ++i) {
    slow.push_back(test_support::connect_client(port_));
    ASSERT_TRUE(slow.back().is_open()) << "connection " << i;
    ASSERT_TRUE(test_support::send_text(slow.back(), "G"));
  }

  test_support::StderrCapture capture;
  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);

  // The one that waited longest made room, closed unanswered; the others wait on.
  const Reply evicted = test_support::read_reply(slow.front());
  EXPECT_TRUE(evicted.ended);
  EXPECT_EQ(evicted.bytes, "");
  for (const runtime::Socket* other : {&slow[1], &slow.back()}) {
    EXPECT_FALSE(is_readable_within(*other, 200ms)) << "a slow connection other than the oldest was closed";
  }
  // Each of them is still served when its line comes.
  ASSERT_TRUE(test_support::send_text(slow.back(), "ET /elsewhere HTTP/1.1\r\n"));
  EXPECT_EQ(test_support::read_reply(slow.back()).bytes, test_support::TEST_NOT_FOUND);
  EXPECT_EQ(capture.text(), "");
}

// What the client has been sent once `count` bytes have come, or the connection ended first; the client
// stays open, as a browser does while it reads.
std::string read_bytes(const runtime::Socket& client, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t received = ::recv(client.fd(), bytes.data() + got, count - got, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    got += static_cast<std::size_t>(received);
  }
  bytes.resize(got);
  return bytes;
}

// Keeps the calling thread, and every thread that it starts from now on, to one processor, where a
// thread just started often waits while the one that started it runs on.
bool run_on_one_processor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

// A genuine callback, and right behind it, before its thread may have run, as many connections as the
// bound holds, each with half a line: the genuine one is never the one evicted, whether its line still
// waits in its socket or its thread has just received it. Fifty rounds, on one processor, where the
// listener often runs on before the callback's thread has.
TEST_F(CallbackListenerTest, GenuineCallbackIsNeverEvictedByHalfLinesRightBehindIt) {
  ASSERT_TRUE(run_on_one_processor());
  const std::size_t bound = start_listener_with_bound_of(12);
  ASSERT_EQ(bound, 3u);
  for (int round = 0; round < 50; ++round) {
    const runtime::Socket genuine = test_support::connect_client(port_);
    ASSERT_TRUE(genuine.is_open());
    ASSERT_TRUE(test_support::send_text(genuine, GOOD_LINE));
    std::vector<runtime::Socket> halves;
    for (std::size_t i = 0; i < bound; ++i) {
      halves.push_back(test_support::connect_client(port_));
      ASSERT_TRUE(test_support::send_text(halves.back(), GOOD_LINE.substr(0, 20)));
    }

    EXPECT_EQ(read_bytes(genuine, test_support::TEST_SEE_OTHER.size()), test_support::TEST_SEE_OTHER)
        << "round " << round;

    // Each half line ends: evicted without an answer, or answered now; either way its place comes free.
    for (const runtime::Socket& half : halves) {
      test_support::end_sending(half);
      EXPECT_TRUE(test_support::read_reply(half).ended) << "round " << round;
    }
  }
}

// Every place is held by a connection whose line is in: answered, it reads away what its client may
// still send before it closes. None of them is evicted, and the genuine callback that comes then is
// not turned away: it waits for a place.
TEST_F(CallbackListenerTest, GenuineCallbackWaitsForAPlaceWhileEveryOneHeldHasItsLine) {
  const std::size_t bound = start_listener_with_bound_of(12);
  std::vector<runtime::Socket> answered;
  for (std::size_t i = 0; i < bound; ++i) {
    answered.push_back(test_support::connect_client(port_));
    ASSERT_TRUE(test_support::send_text(answered.back(), "GET /elsewhere HTTP/1.1\r\n"));
    ASSERT_EQ(read_bytes(answered.back(), test_support::TEST_NOT_FOUND.size()), test_support::TEST_NOT_FOUND);
  }

  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);

  for (const runtime::Socket& client : answered) {
    const Reply rest = test_support::read_reply(client);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.bytes, "");
  }
}

// Connection threads that have not run yet, as on a busy machine: an evicted connection keeps its
// thread and its descriptor until its thread has run, and until then its place is not free. Newcomers
// wait meanwhile, so the bound holds for threads, and for descriptors but for the one newcomer accepted.
TEST_F(CallbackListenerTest, EvictedConnectionCountsAgainstTheBoundUntilItsThreadHasEnded) {
  const std::size_t bound = start_listener_with_bound_of(12);
  const std::size_t own_threads = test_support::live_threads();  // this one and the listener
  std::vector<runtime::Socket> slow;
  for (std::size_t i = 0; i < bound; ++i) {
    slow.push_back(test_support::connect_client(port_));
    ASSERT_TRUE(test_support::send_text(slow.back(), "G"));
  }
  const std::vector<pid_t> readers = test_support::wait_for_threads_in_receive(bound);
  ASSERT_EQ(readers.size(), bound) << "the slow connections' threads never all waited for their lines";
  test_support::ThreadFreezer freezer;
  for (const pid_t reader : readers) ASSERT_TRUE(freezer.freeze(reader));

  // As many again, each of which would evict one of the frozen.
  std::vector<runtime::Socket> newcomers;
  for (std::size_t i = 0; i < bound; ++i) {
    newcomers.push_back(test_support::connect_client(port_));
    ASSERT_TRUE(test_support::send_text(newcomers.back(), "G"));
  }
  std::size_t most_threads = 0;
  std::size_t most_descriptors = 0;
  const auto look = [&] {
    const std::size_t descriptors = test_support::open_connections_on(port_);
    most_threads = std::max(most_threads, test_support::live_threads() - own_threads);
    most_descriptors = std::max(most_descriptors, descriptors);
    return descriptors;
  };
  // The first newcomer is accepted whatever the listener does next; look on for a while after that.
  const auto patience = std::chrono::steady_clock::now() + 30s;
  while (look() <= bound && std::chrono::steady_clock::now() < patience) std::this_thread::sleep_for(1ms);
  ASSERT_GT(most_descriptors, bound) << "the first newcomer was never accepted";
  for (const auto until = std::chrono::steady_clock::now() + 300ms;
       std::chrono::steady_clock::now() < until;) {
    look();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(most_threads, bound);
  EXPECT_LE(most_descriptors, bound + 1);

  // Let go, the frozen ones are evicted in turn, oldest first, and the newcomers take their places.
  freezer.thaw_all();
  for (const runtime::Socket& client : slow) {
    const Reply reply = test_support::read_reply(client);
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(reply.bytes, "");
  }
  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);
}

// Memory runs out in the listener while it gives a connection its thread, wherever on the way: that
// connection is closed unanswered, and the listener pauses and serves on, without a word. The gate
// counts the allocations that one connection takes, then fails each of them in turn.
TEST_F(CallbackListenerTest, ListenerServesOnAfterAnAllocationFailsForAConnection) {
  test_support::AllocationGate gate;
  start_listener([&gate] { gate.watch_this_thread(); });
  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);  // whatever the first connection alone takes
  const int before = gate.allocations();
  EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER);
  const int per_connection = gate.allocations() - before;
  ASSERT_GT(per_connection, 0);

  test_support::StderrCapture capture;
  for (int failing = 0; failing < per_connection; ++failing) {
    gate.fail_after(failing);
    const Reply refused = callback();
    EXPECT_TRUE(refused.ended) << "allocation " << failing;
    EXPECT_EQ(refused.bytes, "") << "allocation " << failing;
    EXPECT_EQ(callback().bytes, test_support::TEST_SEE_OTHER) << "allocation " << failing;
  }
  EXPECT_EQ(capture.text(), "");
}

TEST(ConnectionBound, AQuarterOfTheDescriptorLimitWithinItsBounds) {
  EXPECT_EQ(connection_bound(1024), 256u);
  EXPECT_EQ(connection_bound(4096), 1024u);
  EXPECT_EQ(connection_bound(65536), MAX_CONNECTION_THREADS);
  EXPECT_EQ(connection_bound(SIZE_MAX), MAX_CONNECTION_THREADS);
  EXPECT_EQ(connection_bound(3), 1u);
}

// Uses up every descriptor this process may open, and gives them back on end() or destruction.
class DescriptorExhaustion {
 public:
  DescriptorExhaustion() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 2;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    // Every free number up to the highest in use is filled, and nothing above it is allowed.
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      if (fd > highest) {
        ::close(fd);
        break;
      }
      fillers_.push_back(fd);
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorExhaustion() { end(); }
  DescriptorExhaustion(const DescriptorExhaustion&) = delete;
  DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

  void end() {
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
  }

 private:
  rlimit saved_ = {};
  std::vector<int> fillers_;
};

TEST_F(CallbackListenerTest, GoesOnServingAfterRunningOutOfDescriptors) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizers' own checks open a pipe, and misreport when no descriptor is left";
  }
  const runtime::Socket client = test_support::new_client_socket();  // made while descriptors remain
  ASSERT_TRUE(client.is_open());
  DescriptorExhaustion exhaustion;
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int probe_error = errno;
  ASSERT_EQ(probe, -1) << "descriptors are not exhausted";
  ASSERT_EQ(probe_error, EMFILE);

  start_listener();  // every accept fails now: there is no descriptor for the connection
  ASSERT_TRUE(test_support::connect_socket(client, port_));
  ASSERT_TRUE(test_support::send_text(client, GOOD_LINE));
  test_support::end_sending(client);
  EXPECT_FALSE(is_readable_within(client, 300ms)) << "answered although no descriptor was free";

  exhaustion.end();  // the listener, pausing between failed accepts, takes the connection at its next try
  const Reply reply = test_support::read_reply(client);
  EXPECT_TRUE(reply.ended);
  EXPECT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);
}

// Runs in a child process of its own (see the test below) and ends it: status 0 when the connection
// whose thread could not start was closed unanswered and the listener then served the next callback.
[[noreturn]] void expect_closed_when_no_thread_can_start(std::uint16_t port) {
  const auto fail = [](const char* why) {
    std::fprintf(stderr, "%s (%s)\n", why, std::strerror(errno));
    std::fflush(stderr);
    ::_exit(1);
  };
  // The limit on processes does not hold for root, so the process becomes another user for a while,
  // keeping root as its saved identity to come back to. Every thread it has counts against the limit
  // of one, so the listener's next thread cannot be created.
  constexpr uid_t NOBODY = 65534;
  rlimit saved = {};
  if (::getrlimit(RLIMIT_NPROC, &saved) != 0) fail("could not read the limit on processes");
  if (::setresuid(NOBODY, NOBODY, 0) != 0) fail("could not become another user");
  rlimit lowered = saved;
  lowered.rlim_cur = 1;
  if (::setrlimit(RLIMIT_NPROC, &lowered) != 0) fail("could not limit the processes");
  const Reply refused = test_support::exchange(port, GOOD_LINE);
  if (::setrlimit(RLIMIT_NPROC, &saved) != 0 || ::setresuid(0, 0, 0) != 0) fail("could not undo the limit");

  if (!refused.ended || !refused.bytes.empty())
    fail("the connection without a thread was not closed unanswered");
  if (test_support::exchange(port, GOOD_LINE).bytes != test_support::TEST_SEE_OTHER) {
    fail("the listener did not serve the next callback");
  }
  std::fflush(stdout);
  ::_exit(0);
}

TEST_F(CallbackListenerTest, ConnectionWhoseThreadCannotStartIsClosedUnanswered) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to run for a while as a user whom a limit on threads binds";
  // The child runs this test afresh in a process of its own, so that its change of user and its limit
  // touch no other test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start_listener();
        expect_closed_when_no_thread_can_start(port_);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AcceptPause, GrowsFromAFewMillisecondsToAtMostOneSecond) {
  std::chrono::milliseconds pause{0};  // after a success
  pause = next_accept_pause(pause);
  EXPECT_GT(pause, 0ms);
  EXPECT_LE(pause, 10ms);
  for (int failure = 2; failure <= 20; ++failure) {
    const std::chrono::milliseconds next = next_accept_pause(pause);
    EXPECT_GE(next, pause) << "failure " << failure;
    EXPECT_LE(next, 1000ms) << "failure " << failure;
    pause = next;
  }
  EXPECT_EQ(pause, 1000ms) << "a lasting failure must reach the longest pause";
}

}  // namespace
}  // namespace pomelark::bridge
