// One connection of the bridge, end to end over loopback: what a request line gets, what reaches
// standard error, how the receive timeout and the deadline treat quiet and slow clients, and what an
// eviction by the listener does. Each test hands one
// accepted connection to handle_callback_connection on a thread of its own and joins it, so that the
// failure line, written after the close, is there (or certainly not) when the test looks.
#include "src/bridge/callback_connection.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "src/bridge/callback_request.hpp"
#include "tests/bridge/allocation_gate.hpp"
#include "tests/bridge/loopback_client.hpp"
#include "tests/bridge/stderr_capture.hpp"
#include "tests/bridge/test_server.hpp"

namespace pomelark::bridge {
namespace {

using test_support::code_of_length;
using test_support::Reply;
using test_support::StderrCapture;

class CallbackConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = test_support::open_test_server(16);
    ASSERT_TRUE(server) << server.error();
    server_.emplace(std::move(*server));
    port_ = server_->port;
  }

  // The server side of one connection, as a connection thread of the listener runs it, with no
  // application (so no window: the code goes nowhere after the 303). The caller joins it.
  std::thread serve_one() {
    return std::thread([this] {
      auto connection = runtime::accept_connection(server_->listener);
      ASSERT_TRUE(connection) << connection.error().text();
      ConnectionPhase phase;  // no listener: nobody evicts it
      serve(std::move(*connection), phase);
    });
  }

  // A new client's connection, accepted here so that the test starts its server thread when it will:
  // the client's end and the server's end, neither open when that failed.
  struct Accepted {
    runtime::Socket client;
    runtime::Socket server;
  };
  Accepted accept_client() {
    Accepted accepted{test_support::connect_client(port_), runtime::Socket()};
    if (!accepted.client.is_open()) return accepted;
    if (auto server = runtime::accept_connection(server_->listener)) accepted.server = std::move(*server);
    return accepted;
  }

  void serve(runtime::Socket connection, ConnectionPhase& phase) {
    handle_callback_connection(shell::ShellHandle{}, server_->site_url, std::move(connection), phase);
  }

  std::optional<test_support::TestServer> server_;
  std::uint16_t port_ = 0;
};

enum class Expect { no_answer, not_found, see_other };

struct RequestCase {
  const char* name;
  std::string request;  // what the client sends before it ends sending
  Expect answer;
  std::string code = {};     // the SignInCode of a 303
  std::string failure = {};  // what goes to standard error
};

const std::string CODE_43 = code_of_length(43);
const std::string GOOD_TARGET = "/callback?code=" + CODE_43;
const std::string GOOD_LINE = "GET " + GOOD_TARGET + " HTTP/1.1\r\n";
const std::string NOT_UTF8 = "sign-in callback failed: stream did not contain valid UTF-8\n";

std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\n"; }

// A request line of REQUEST_READ_LIMIT + 1 bytes and more, whose byte at REQUEST_READ_LIMIT - 1 is the
// `first_cut_byte`-th byte of a two-byte character (counting from 1).
std::string line_with_character_at_limit(std::size_t first_cut_byte) {
  std::string line = "GET " + GOOD_TARGET + "&pad=";
  line.append(REQUEST_READ_LIMIT - first_cut_byte - line.size(), 'x');
  return line + "\u00e9" + std::string(100, 'x') + " HTTP/1.1\r\n";
}

std::string long_line_with_code_inside_limit() {
  return "GET " + GOOD_TARGET + "&pad=" + std::string(REQUEST_READ_LIMIT + 1000, 'x') + " HTTP/1.1\r\n";
}

const RequestCase REQUEST_CASES[] = {
    {"get_with_crlf", GOOD_LINE, Expect::see_other, CODE_43},
    {"line_feed_alone", "GET " + GOOD_TARGET + " HTTP/1.1\n", Expect::see_other, CODE_43},
    {"end_of_stream_without_line_feed", "GET " + GOOD_TARGET + " HTTP/1.1", Expect::see_other, CODE_43},
    {"headers_after_the_line_unread", GOOD_LINE + "Host: 127.0.0.1\r\nAccept: */*\r\n\r\n", Expect::see_other,
     CODE_43},
    {"no_version", "GET " + GOOD_TARGET + "\r\n", Expect::see_other, CODE_43},
    {"post_method", "POST " + GOOD_TARGET + " HTTP/1.1\r\n", Expect::see_other, CODE_43},
    {"any_word_as_method", "FROBNICATE " + GOOD_TARGET + " HTTP/1.1\r\n", Expect::see_other, CODE_43},
    {"leading_blanks_and_tabs", " \t  GET\t\t " + GOOD_TARGET + " \t HTTP/1.1\r\n", Expect::see_other,
     CODE_43},
    {"unicode_white_space_between_words", "GET\u3000" + GOOD_TARGET + "\u00a0HTTP/1.1\r\n", Expect::see_other,
     CODE_43},
    {"code_cut_by_unicode_white_space", get("/callback?code=" + code_of_length(30) + "\u2003" + CODE_43),
     Expect::not_found},
    {"code_of_42_bytes", get("/callback?code=" + code_of_length(42)), Expect::not_found},
    {"code_of_128_bytes", get("/callback?code=" + code_of_length(128)), Expect::see_other,
     code_of_length(128)},
    {"code_of_129_bytes", get("/callback?code=" + code_of_length(129)), Expect::not_found},
    {"escaped_hyphen_counts_as_hyphen", get("/callback?code=" + code_of_length(42) + "%2D"),
     Expect::see_other, code_of_length(42) + "-"},
    {"escaped_letter_counts_as_letter", get("/callback?code=%41" + code_of_length(42)), Expect::see_other,
     "A" + code_of_length(42)},
    {"plus_becomes_refused_space", get("/callback?code=" + code_of_length(21) + "+" + code_of_length(21)),
     Expect::not_found},
    {"dot_refused", get("/callback?code=" + code_of_length(21) + "." + code_of_length(21)),
     Expect::not_found},
    {"equals_sign_in_value_refused", get("/callback?code=" + code_of_length(21) + "=" + code_of_length(21)),
     Expect::not_found},
    {"escape_of_a_byte_that_is_not_utf8_refused", get("/callback?code=" + CODE_43 + "%FF"),
     Expect::not_found},
    {"empty_code", get("/callback?code="), Expect::not_found},
    {"other_pairs_before_code", get("/callback?state=x%20y&scope=a+b&&code=" + CODE_43 + "&later=1"),
     Expect::see_other, CODE_43},
    {"escaped_name_counts_as_code", get("/callback?%63ode=" + CODE_43), Expect::see_other, CODE_43},
    {"bad_first_code_before_good_one", get("/callback?code=short&code=" + CODE_43), Expect::not_found},
    {"good_first_code_before_bad_one", get("/callback?code=" + CODE_43 + "&code=short"), Expect::see_other,
     CODE_43},
    {"no_code_pair", get("/callback?state=" + CODE_43), Expect::not_found},
    {"no_query", get("/callback"), Expect::not_found},
    {"path_with_trailing_slash", get("/callback/?code=" + CODE_43), Expect::not_found},
    {"path_with_capital_letter", get("/Callback?code=" + CODE_43), Expect::not_found},
    {"path_with_escaped_letter", get("/c%61llback?code=" + CODE_43), Expect::not_found},
    {"dot_segments_resolving_to_callback", get("/desktop/../callback?code=" + CODE_43), Expect::see_other,
     CODE_43},
    {"escaped_dot_segments_resolving_to_callback", get("/a/./b/%2e%2E/../callback?code=" + CODE_43),
     Expect::see_other, CODE_43},
    {"target_in_absolute_form", get("http://127.0.0.1:8080/callback?code=" + CODE_43), Expect::not_found},
    {"fragment_after_query", get(GOOD_TARGET + "#done"), Expect::see_other, CODE_43},
    {"line_longer_than_limit_with_code_inside", long_line_with_code_inside_limit(), Expect::see_other,
     CODE_43},
    {"limit_cuts_a_character_in_two", line_with_character_at_limit(1), Expect::no_answer, "", NOT_UTF8},
    {"limit_ends_after_a_whole_character", line_with_character_at_limit(2), Expect::see_other, CODE_43},
    {"bytes_that_are_not_utf8", get(GOOD_TARGET + "&x=\xff\xfe"), Expect::no_answer, "", NOT_UTF8},
    {"bytes_that_are_not_utf8_after_the_line", GOOD_LINE + "\xff\xfe\r\n", Expect::see_other, CODE_43},
    {"empty_line", "\r\n", Expect::not_found},
    {"one_word", "GET\r\n", Expect::not_found},
    {"closed_without_sending", "", Expect::not_found},
};

// The request line the connection reads from `request`: up to its first line feed, at most the limit.
std::string_view first_line(std::string_view request) {
  request = request.substr(0, REQUEST_READ_LIMIT);
  const std::size_t feed = request.find('\n');
  return feed == std::string_view::npos ? request : request.substr(0, feed + 1);
}

class RequestLineTest : public CallbackConnectionTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestLineTest, GetsItsAnswerAndNothingElse) {
  const RequestCase& request_case = GetParam();
  std::string written_to_stderr;
  Reply reply;
  {
    StderrCapture capture;
    std::thread server = serve_one();
    reply = test_support::exchange(port_, request_case.request);
    server.join();
    written_to_stderr = capture.text();
  }

  EXPECT_TRUE(reply.ended);
  switch (request_case.answer) {
    case Expect::no_answer:
      EXPECT_EQ(reply.bytes, "");
      break;
    case Expect::not_found:
      EXPECT_EQ(reply.bytes, test_support::TEST_NOT_FOUND);
      break;
    case Expect::see_other:
      EXPECT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);
      break;
  }
  // An answer ends in order even when the client sent more than was read: a reset could make a browser
  // drop the answer before showing it.
  if (request_case.answer != Expect::no_answer) {
    EXPECT_FALSE(reply.reset);
  }
  EXPECT_EQ(written_to_stderr, request_case.failure);

  if (request_case.answer == Expect::see_other) {
    // The socket shows the 303 only; the code that went with it is the decision's.
    const Answer answer = answer_for_request_line(first_line(request_case.request), server_->site_url);
    ASSERT_TRUE(std::holds_alternative<SeeOther>(answer));
    EXPECT_EQ(std::get<SeeOther>(answer).code.text(), request_case.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestLineTest, ::testing::ValuesIn(REQUEST_CASES),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(CallbackConnectionTest, SilentClientIsClosedAfterTheTimeoutWithoutAnswerOrMessage) {
  StderrCapture capture;
  std::thread server = serve_one();
  const runtime::Socket client = test_support::connect_client(port_);
  ASSERT_TRUE(client.is_open());
  const Reply reply = test_support::read_reply(client);  // sends nothing, keeps its side open
  server.join();

  EXPECT_TRUE(reply.ended) << "the connection was still open after the client's patience ran out";
  EXPECT_EQ(reply.bytes, "");
  EXPECT_EQ(capture.text(), "");
}

TEST_F(CallbackConnectionTest, ClientSendingAByteEveryFourSecondsIsNotTimedOut) {
  std::thread server = serve_one();
  const runtime::Socket client = test_support::connect_client(port_);
  ASSERT_TRUE(client.is_open());
  // Eight seconds in all, more than one timeout, but never five without a byte.
  ASSERT_TRUE(test_support::send_text(client, "GET " + GOOD_TARGET + " HTTP/1.1"));
  for (const char* byte : {"\r", "\n"}) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_TRUE(test_support::send_text(client, byte));
  }
  const Reply reply = test_support::read_reply(client);
  server.join();

  EXPECT_TRUE(reply.ended);
  EXPECT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);
}

// Bytes keep coming, one a second, each well within the receive timeout, but the line never ends: the
// deadline closes the connection unanswered and without a message, as the timeout closes a silent one.
TEST_F(CallbackConnectionTest, ClientTricklingPastTheDeadlineIsClosedWithoutAnswerOrMessage) {
  StderrCapture capture;
  std::thread server = serve_one();
  const runtime::Socket client = test_support::connect_client(port_);
  ASSERT_TRUE(client.is_open());
  const int most_bytes = 3 * static_cast<int>(CALLBACK_LINE_DEADLINE.count());  // patience, not a measure
  Reply reply;
  for (int sent = 0; sent < most_bytes && !reply.ended; ++sent) {
    if (!test_support::send_text(client, "G")) break;  // the server has closed: what it said is read below
    reply = test_support::read_reply(client, std::chrono::seconds(1));
  }
  if (!reply.ended) reply = test_support::read_reply(client, std::chrono::seconds(1));
  server.join();

  EXPECT_TRUE(reply.ended) << "still open after " << most_bytes << " bytes, one a second";
  EXPECT_EQ(reply.bytes, "");
  EXPECT_EQ(capture.text(), "");
}

// The listener evicts a connection that is still reading its line: it ends at once, unanswered and
// without a message, even when the rest of a good line comes after.
TEST_F(CallbackConnectionTest, EvictedConnectionEndsWithoutAnswerOrMessage) {
  StderrCapture capture;
  const runtime::Socket client = test_support::connect_client(port_);
  ASSERT_TRUE(client.is_open());
  auto connection = runtime::accept_connection(server_->listener);
  ASSERT_TRUE(connection);
  const int fd = connection->fd();
  ConnectionPhase phase;  // what the listener shares with the connection's thread
  std::thread server(
      [&, connection = std::move(*connection)]() mutable { serve(std::move(connection), phase); });
  ASSERT_TRUE(test_support::send_text(client, GOOD_LINE.substr(0, 20)));

  EXPECT_TRUE(phase.evict(fd));

  const Reply reply = test_support::read_reply(client);
  server.join();
  (void)test_support::send_text(client, GOOD_LINE.substr(20));
  EXPECT_TRUE(reply.ended);
  EXPECT_EQ(reply.bytes, "");
  EXPECT_EQ(capture.text(), "");
}

// Once its line is in, a connection is its thread's: an eviction then is refused and touches nothing,
// not even a descriptor that now has the closed connection's number.
TEST_F(CallbackConnectionTest, ConnectionWithItsLineInIsNotEvicted) {
  ConnectionPhase phase;
  std::thread server([&] {
    auto connection = runtime::accept_connection(server_->listener);
    ASSERT_TRUE(connection) << connection.error().text();
    serve(std::move(*connection), phase);
  });
  const Reply reply = test_support::exchange(port_, GOOD_LINE);
  server.join();
  ASSERT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);

  const runtime::Socket client = test_support::connect_client(port_);
  ASSERT_TRUE(client.is_open());
  auto next = runtime::accept_connection(server_->listener);  // most likely given the number just freed
  ASSERT_TRUE(next);
  EXPECT_FALSE(phase.evict(next->fd()));

  ASSERT_TRUE(test_support::send_text(client, "ping"));
  ASSERT_TRUE(runtime::set_receive_timeout(*next, std::chrono::seconds(10)));
  EXPECT_EQ(runtime::read_text_line(*next, 4, 4), "ping") << "the other connection was shut down";
}

// Bytes that wait unread in the socket whose descriptor is `fd`.
std::size_t queued_bytes(int fd) {
  int queued = 0;
  return ::ioctl(fd, FIONREAD, &queued) == 0 ? static_cast<std::size_t>(queued) : 0;
}

// Waits until the server's end of a connection holds `bytes` bytes, and has seen the end of the stream
// when `stream_ended`: loopback hands bytes over at once, but not always before the send returns.
bool wait_until_queued(int fd, std::size_t bytes, bool stream_ended) {
  for (int tries = 0; tries < 10'000; ++tries) {
    pollfd end = {fd, POLLRDHUP, 0};
    const bool ended = ::poll(&end, 1, 0) > 0;
    if (queued_bytes(fd) >= bytes && ended == stream_ended) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A connection as the listener meets it when it must make room: what the client sent waits in the
// socket, unread, because the connection's thread has not run yet.
struct WaitingLineCase {
  const char* name;
  std::string sent;
  bool peer_ends_stream;
  bool evicted;
  std::string_view reply;
};

const WaitingLineCase WAITING_LINE_CASES[] = {
    {"whole_line", GOOD_LINE, false, false, test_support::TEST_SEE_OTHER},
    {"whole_line_and_headers", GOOD_LINE + "Host: 127.0.0.1\r\n\r\n", false, false,
     test_support::TEST_SEE_OTHER},
    {"line_ended_by_the_end_of_the_stream", "GET " + GOOD_TARGET, true, false, test_support::TEST_SEE_OTHER},
    {"line_cut_at_the_read_limit", long_line_with_code_inside_limit(), false, false,
     test_support::TEST_SEE_OTHER},
    {"half_a_line", GOOD_LINE.substr(0, 20), false, true, ""},
    {"nothing_yet", "", false, true, ""},
};

class WaitingLineTest : public CallbackConnectionTest,
                        public ::testing::WithParamInterface<WaitingLineCase> {};

// A whole line that waits unread is a genuine request, not a slow one: the eviction is refused, and the
// thread, when it runs, answers. Only a line still on its way is evicted.
TEST_P(WaitingLineTest, IsEvictedOnlyWhenItsLineIsNotWhole) {
  const WaitingLineCase& test = GetParam();
  StderrCapture capture;
  auto [client, connection] = accept_client();
  ASSERT_TRUE(connection.is_open());
  ASSERT_TRUE(test_support::send_text(client, test.sent));
  if (test.peer_ends_stream) test_support::end_sending(client);
  ASSERT_TRUE(wait_until_queued(connection.fd(), test.sent.size(), test.peer_ends_stream));

  ConnectionPhase phase;
  EXPECT_EQ(phase.evict(connection.fd()), test.evicted);

  std::thread server(
      [&, connection = std::move(connection)]() mutable { serve(std::move(connection), phase); });
  const Reply reply = test_support::read_reply(client);
  server.join();
  EXPECT_TRUE(reply.ended);
  EXPECT_EQ(reply.bytes, test.reply);
  EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingLineTest, ::testing::ValuesIn(WAITING_LINE_CASES),
                         [](const ::testing::TestParamInfo<WaitingLineCase>& info) {
                           return info.param.name;
                         });

// The thread has received its whole line and not yet said so when the listener evicts it: the socket
// shows the listener nothing, so the eviction goes ahead, yet the line is in and gets its answer. The
// thread is held at the allocation that follows its receive, where a scheduler might have stopped it.
TEST_F(CallbackConnectionTest, ConnectionEvictedJustAfterItReceivedItsLineIsAnswered) {
  StderrCapture capture;
  auto [client, connection] = accept_client();
  ASSERT_TRUE(connection.is_open());
  const int fd = connection.fd();
  ASSERT_TRUE(test_support::send_text(client, GOOD_LINE));
  ASSERT_TRUE(wait_until_queued(fd, GOOD_LINE.size(), false));

  test_support::AllocationGate gate;
  gate.hold();
  ConnectionPhase phase;
  std::thread server([&, connection = std::move(connection)]() mutable {
    gate.watch_this_thread();
    serve(std::move(connection), phase);
  });
  // Step the thread from allocation to allocation until its receive has taken the line.
  for (;;) {
    ASSERT_TRUE(gate.wait_until_held()) << "the thread never allocated after its receive";
    if (queued_bytes(fd) == 0) break;
    gate.let_one_through();
  }

  EXPECT_TRUE(phase.evict(fd)) << "the thread had said that its line was in";
  gate.open();

  const Reply reply = test_support::read_reply(client);
  server.join();
  EXPECT_TRUE(reply.ended);
  EXPECT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);
  EXPECT_EQ(capture.text(), "");
}

// Memory runs out in the middle of the reading: the thread unwinds and its connection is closed on the
// way, but only after the reading was handed over. The listener, evicting it then, must find it done
// and leave alone the descriptor number, which the next connection is given.
TEST_F(CallbackConnectionTest, AllocationFailureWhileReadingHandsTheReadingOverBeforeTheClose) {
  auto [client, connection] = accept_client();
  ASSERT_TRUE(connection.is_open());
  const int fd = connection.fd();
  ASSERT_TRUE(test_support::send_text(client, GOOD_LINE.substr(0, 20)));
  const runtime::Socket next_client = test_support::connect_client(port_);  // accepted below
  ASSERT_TRUE(next_client.is_open());

  ConnectionPhase phase;
  bool ran_out = false;
  {
    test_support::AllocationGate gate;
    // The arguments moved in, as the listener's thread passes them: the first allocation is the reading's.
    std::thread server([&, site_url = server_->site_url, connection = std::move(connection)]() mutable {
      gate.watch_this_thread();
      gate.fail_after(0);
      try {
        handle_callback_connection(shell::ShellHandle{}, std::move(site_url), std::move(connection), phase);
      } catch (const std::bad_alloc&) {
        ran_out = true;
      }
    });
    server.join();
  }
  ASSERT_TRUE(ran_out) << "the reading took no allocation";

  auto next = runtime::accept_connection(server_->listener);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->fd(), fd) << "the lowest free number was not the one just closed";

  EXPECT_FALSE(phase.evict(fd));

  ASSERT_TRUE(test_support::send_text(next_client, "ping\n"));
  ASSERT_TRUE(runtime::set_receive_timeout(*next, std::chrono::seconds(10)));
  EXPECT_EQ(runtime::read_text_line(*next, 8, 8), "ping\n") << "the next connection was shut down";
}

std::string failure_line_of(int error_number) {
  return "sign-in callback failed: " + runtime::IoError::from_errno(error_number).text() + "\n";
}

// The answer's write fails because the peer is gone; the failure rule reports it once and the process
// (which ignores broken-pipe signals) serves the next callback.
TEST_F(CallbackConnectionTest, PeerGoneBeforeTheAnswerGivesOneFailureLine) {
  for (const std::string& request : {GOOD_LINE, get("/elsewhere")}) {
    SCOPED_TRACE(request);
    std::string written_to_stderr;
    {
      StderrCapture capture;
      runtime::Socket client = test_support::connect_client(port_);
      ASSERT_TRUE(client.is_open());
      ASSERT_TRUE(test_support::send_text(client, request));
      // Reset before the server even accepts: its read still finds the line, its write finds the peer gone.
      test_support::reset_connection(std::move(client));
      std::thread server = serve_one();
      server.join();
      written_to_stderr = capture.text();
    }
    EXPECT_TRUE(written_to_stderr == failure_line_of(ECONNRESET) ||
                written_to_stderr == failure_line_of(EPIPE))
        << written_to_stderr;
  }

  std::thread server = serve_one();
  const Reply reply = test_support::exchange(port_, GOOD_LINE);
  server.join();
  EXPECT_EQ(reply.bytes, test_support::TEST_SEE_OTHER);
}

}  // namespace
}  // namespace pomelark::bridge
