// The listener: one thread per connection, a bound on live threads, and a listener that keeps serving
// through descriptor exhaustion and failed thread starts. Each test runs its own listener on its own
// port; the listener never returns, so its thread is detached on purpose and ends with the test process.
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

TEST_F(CallbackListenerTest, ConnectionsBeyondTheBoundAreClosedUnansweredUntilPlacesFree) {
  if (!test_support::allow_open_descriptors(2 * MAX_CONNECTION_THREADS + 256)) {
    GTEST_SKIP() << "the hard limit on open descriptors is below two per held connection";
  }
  start_listener();
  std::vector<runtime::Socket> held;
  for (std::size_t i = 0; i < MAX_CONNECTION_THREADS; ++i) {
    held.push_back(test_support::connect_client(port_));
    ASSERT_TRUE(held.back().is_open()) << "connection " << i;
  }
  // A byte but no line feed: every held thread waits in its read, a fresh timeout from here.
  for (const runtime::Socket& client : held) ASSERT_TRUE(test_support::send_text(client, "G"));

  {
    test_support::StderrCapture capture;
    const Reply turned_away = callback();  // accepted after all the held ones: the queue is in order
    EXPECT_TRUE(turned_away.ended);
    EXPECT_EQ(turned_away.bytes, "");
    EXPECT_EQ(capture.text(), "");
  }

  // Their threads read the end of the stream, answer "G" with a 404 and give their places back. Until
  // the last has, a callback may still be turned away; the listener must not have given up meanwhile.
  held.clear();
  Reply reply;
  for (int attempt = 0; attempt < 400 && reply.bytes != test_support::TEST_SEE_OTHER; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(25ms);
    reply = callback();
  }
  EXPECT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);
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

bool is_readable_within(const runtime::Socket& socket, std::chrono::milliseconds wait) {
  pollfd readable = {socket.fd(), POLLIN, 0};
  return ::poll(&readable, 1, static_cast<int>(wait.count())) > 0;
}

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
