// The listener: one thread per connection, a bound on live connections that evicts the slowest to make
// room, and a listener that keeps serving through descriptor exhaustion and failed thread starts. Each
// test runs its own listener on its own port; the listener never returns, so its thread is detached on
// purpose and ends with the test process.
#include "src/bridge/callback_listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/loopback_client.hpp"
#include "tests/bridge/stderr_capture.hpp"
#include "tests/bridge/test_server.hpp"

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

  void start_listener() {
    auto started = test_support::start_detached_listener(*server_);
    ASSERT_TRUE(started) << started.error();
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
