// Loopback sockets through real connections: the request-line reader at its limits and its
// deadline, whole writes, writes to a peer that has gone, a gentle close, and a connection looked at
// and woken from another thread.
#include "platform/runtime/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/runtime/thread.hpp"
#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t LINE_LIMIT = 8192;

// A listener on 127.0.0.1 and one connection to it, seen from both ends.
struct LoopbackConnection {
  Socket listener;
  Socket client;
  Socket server;
};

Socket connect_to_loopback(std::uint16_t port) {
  Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  return client;
}

LoopbackConnection connect_over_loopback() {
  LoopbackConnection connection;
  auto listener = listen_tcp("127.0.0.1", 0, 8);
  EXPECT_TRUE(listener) << listener.error().text();
  if (!listener) return connection;
  connection.listener = std::move(*listener);
  auto port = local_port_of(connection.listener);
  EXPECT_TRUE(port && *port != 0);
  connection.client = connect_to_loopback(port.value_or(0));
  auto accepted = accept_connection(connection.listener);
  EXPECT_TRUE(accepted) << accepted.error().text();
  if (accepted) connection.server = std::move(*accepted);
  return connection;
}

void send_from(const Socket& socket, std::string_view bytes) { ASSERT_TRUE(send_all(socket, bytes)); }

std::string repeated(char byte, std::size_t count) { return std::string(count, byte); }

// ---------------------------------------------------------------------------------------
// read_text_line

struct LineCase : test_support::NamedCase {
  std::string sent;
  bool peer_ends_stream;  // the client shuts down its sending side after `sent`
  std::size_t buffer_size;
  std::size_t limit;
  // No case that expects a line may wait for this long; the waiting cases expect would_block.
  std::chrono::microseconds receive_timeout;
  tl::expected<std::string, IoErrorKind> expected;
  // From the start of the reading; none: no deadline.
  std::optional<std::chrono::milliseconds> deadline = std::nullopt;
};

std::chrono::steady_clock::time_point deadline_in(std::optional<std::chrono::milliseconds> after) {
  if (!after) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + *after;
}

class ReadTextLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadTextLine, GivesTheFirstLineOrTheRightError) {
  const LineCase& test = GetParam();
  const LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(connection.server.is_open());
  ASSERT_TRUE(set_receive_timeout(connection.server, test.receive_timeout));
  send_from(connection.client, test.sent);
  if (test.peer_ends_stream) {
    ASSERT_EQ(::shutdown(connection.client.fd(), SHUT_WR), 0);
  }

  const auto line =
      read_text_line(connection.server, test.buffer_size, test.limit, deadline_in(test.deadline));

  if (test.expected) {
    ASSERT_TRUE(line) << line.error().text();
    EXPECT_EQ(*line, *test.expected);
  } else {
    ASSERT_FALSE(line) << "read " << line->size() << " bytes";
    EXPECT_EQ(line.error().kind, test.expected.error()) << line.error().text();
  }
}

// Long enough never to expire for a reader that does not wait; the reader in the waiting
// cases is given a short one, and the cases pass whatever the machine's speed.
constexpr auto NO_WAIT_EXPECTED = 10s;
constexpr auto SHORT_WAIT = 100ms;

tl::unexpected<IoErrorKind> fails_with(IoErrorKind kind) { return tl::unexpected(kind); }

const LineCase LINE_CASES[] = {
    {"first_line_of_a_request", "GET /callback?code=a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, 8192,
     LINE_LIMIT, NO_WAIT_EXPECTED, "GET /callback?code=a HTTP/1.1\r\n"},
    // The peer keeps the connection open and sends nothing more: a receive after the limit
    // would wait, time out and fail.
    {"exactly_the_limit_ends_the_reading", repeated('a', LINE_LIMIT), false, 8192, LINE_LIMIT,
     NO_WAIT_EXPECTED, repeated('a', LINE_LIMIT)},
    {"line_feed_as_the_last_byte_of_the_limit", repeated('a', LINE_LIMIT - 1) + "\n", false, 8192, LINE_LIMIT,
     NO_WAIT_EXPECTED, repeated('a', LINE_LIMIT - 1) + "\n"},
    {"line_feed_one_byte_past_the_limit_is_not_taken", repeated('a', LINE_LIMIT) + "\n", false, 8192,
     LINE_LIMIT, NO_WAIT_EXPECTED, repeated('a', LINE_LIMIT)},
    {"character_cut_in_two_by_the_limit", repeated('a', LINE_LIMIT - 1) + "\xc3\xa9", false, 8192, LINE_LIMIT,
     NO_WAIT_EXPECTED, fails_with(IoErrorKind::invalid_data)},
    {"character_ending_at_the_limit", repeated('a', LINE_LIMIT - 2) + "\xc3\xa9", false, 8192, LINE_LIMIT,
     NO_WAIT_EXPECTED, repeated('a', LINE_LIMIT - 2) + "\xc3\xa9"},
    {"end_of_stream_after_data", "GET /callback", true, 8192, LINE_LIMIT, NO_WAIT_EXPECTED, "GET /callback"},
    {"end_of_stream_without_data", "", true, 8192, LINE_LIMIT, NO_WAIT_EXPECTED, ""},
    {"timeout_without_data_is_would_block", "", false, 8192, LINE_LIMIT, SHORT_WAIT,
     fails_with(IoErrorKind::would_block)},
    {"timeout_in_the_middle_of_a_line_is_would_block", "GET /call", false, 8192, LINE_LIMIT, SHORT_WAIT,
     fails_with(IoErrorKind::would_block)},
    {"bytes_after_the_line_feed_are_not_examined", "GET / HTTP/1.1\n\xff\xfe\xc0", false, 8192, LINE_LIMIT,
     NO_WAIT_EXPECTED, "GET / HTTP/1.1\n"},
    {"invalid_utf8_before_the_line_feed", "GET /\xff HTTP/1.1\n", false, 8192, LINE_LIMIT, NO_WAIT_EXPECTED,
     fails_with(IoErrorKind::invalid_data)},
    {"line_across_several_buffer_fills", "abcdefghij\nrest", false, 4, LINE_LIMIT, NO_WAIT_EXPECTED,
     "abcdefghij\n"},
    {"line_feed_as_the_last_byte_of_a_buffer_fill", "abc\ndef", false, 4, LINE_LIMIT, NO_WAIT_EXPECTED,
     "abc\n"},
    {"character_across_two_buffer_fills", "\xc3\xa9\n", false, 1, LINE_LIMIT, NO_WAIT_EXPECTED, "\xc3\xa9\n"},
    {"limit_smaller_than_the_buffer", "abcdefghij\n", false, 8192, 5, NO_WAIT_EXPECTED, "abcde"},
    {"line_before_the_deadline", "GET / HTTP/1.1\n", false, 8192, LINE_LIMIT, NO_WAIT_EXPECTED,
     "GET / HTTP/1.1\n", 10s},
    {"deadline_already_past_wins_over_data_waiting", "GET / HTTP/1.1\n", false, 8192, LINE_LIMIT,
     NO_WAIT_EXPECTED, fails_with(IoErrorKind::timed_out), 0ms},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadTextLine, ::testing::ValuesIn(LINE_CASES), test_support::case_name);

// A reset after bad bytes: the receive error is the one reported, not the bad UTF-8.
TEST(ReadTextLineErrors, ReceiveErrorWinsOverInvalidUtf8) {
  LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  send_from(connection.client, "GET /\xff");
  const linger reset_on_close = {1, 0};
  ASSERT_EQ(
      ::setsockopt(connection.client.fd(), SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof reset_on_close), 0);
  close_socket(std::move(connection.client));

  const auto line = read_text_line(connection.server, 8192, LINE_LIMIT);

  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().kind, IoErrorKind::os);
  EXPECT_EQ(line.error().text(), "Connection reset by peer (os error 104)");
}

// Bytes keep coming, each well within the receive timeout, but the line never ends before the
// deadline: the reading gives up there. (Were the deadline ignored, the line feed that comes after
// would end the line.)
TEST(ReadTextLineDeadline, TricklingLineIsTimedOutAtTheDeadline) {
  LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  auto trickle = start_thread({}, [client = std::move(connection.client)] {
    for (int byte = 0; byte < 100 && send_all(client, "a"); ++byte) std::this_thread::sleep_for(20ms);
    (void)send_all(client, "\n");
  });
  ASSERT_TRUE(trickle);

  const auto line = read_text_line(connection.server, 8192, LINE_LIMIT, deadline_in(200ms));
  close_socket(std::move(connection.server));
  ASSERT_TRUE(std::move(*trickle).join());

  ASSERT_FALSE(line) << "read " << *line;
  EXPECT_EQ(line.error().kind, IoErrorKind::timed_out);
}

// A quiet peer near the deadline: the receive waits only for what is left of it, not for the socket's
// whole receive timeout. (Were it to wait that long, the line feed sent meanwhile would end the line.)
TEST(ReadTextLineDeadline, QuietPeerIsGivenUpAtTheDeadlineNotAtTheReceiveTimeout) {
  LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  auto late = start_thread({}, [client = std::move(connection.client)] {
    std::this_thread::sleep_for(2s);
    (void)send_all(client, "GET / HTTP/1.1\n");
  });
  ASSERT_TRUE(late);

  const auto line = read_text_line(connection.server, 8192, LINE_LIMIT, deadline_in(100ms));
  ASSERT_TRUE(std::move(*late).join());

  ASSERT_FALSE(line) << "read " << *line;
  EXPECT_EQ(line.error().kind, IoErrorKind::timed_out) << line.error().text();
}

// ---------------------------------------------------------------------------------------
// send_all

// Puts SIGPIPE back to its default for the test's duration: without MSG_NOSIGNAL on every
// send, a write to a closed peer would then kill this test process.
class SigpipeAtDefault : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction fatal = {};
    fatal.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &fatal, &saved_), 0);
  }
  void TearDown() override { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ = {};
};

TEST_F(SigpipeAtDefault, SendToAPeerThatClosedFailsAndTheProcessLives) {
  LoopbackConnection connection = connect_over_loopback();
  close_socket(std::move(connection.server));
  const std::string chunk = repeated('x', 64 * 1024);

  // The first sends may still be queued before the peer's reset comes back.
  tl::expected<void, IoError> sent;
  for (int attempt = 0; attempt < 100 && sent; ++attempt) sent = send_all(connection.client, chunk);

  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, IoErrorKind::os);
  EXPECT_TRUE(sent.error().code == EPIPE || sent.error().code == ECONNRESET) << sent.error().text();
}

// Far more than a socket's buffers hold, so the kernel takes it in parts.
TEST(SendAll, DeliversEveryByteInOrderAcrossPartialSends) {
  LoopbackConnection connection = connect_over_loopback();
  std::string bytes;
  for (int i = 0; bytes.size() < 4 * 1024 * 1024; ++i) bytes += std::to_string(i) + ",";
  auto reader =
      start_thread({.name = "test reader", .stack_size = {}}, [client = std::move(connection.client)] {
        std::string received;
        char chunk[65536];
        for (ssize_t got; (got = ::recv(client.fd(), chunk, sizeof chunk, 0)) > 0;) {
          received.append(chunk, static_cast<std::size_t>(got));
        }
        return received;
      });
  ASSERT_TRUE(reader);

  const auto sent = send_all(connection.server, bytes);
  close_socket(std::move(connection.server));
  auto joined = std::move(*reader).join();

  EXPECT_TRUE(sent);
  ASSERT_TRUE(joined && *joined);
  EXPECT_TRUE(**joined == bytes) << "received " << (*joined)->size() << " of " << bytes.size() << " bytes";
}

// ---------------------------------------------------------------------------------------
// shutdown_sending, drain_and_close

// Reads until the end of the stream; the bytes, and the last receive's result (0: an orderly end).
std::pair<std::string, ssize_t> read_to_the_end(const Socket& socket) {
  std::string received;
  char chunk[1024];
  ssize_t got = 0;
  while ((got = ::recv(socket.fd(), chunk, sizeof chunk, 0)) > 0) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  return {received, got};
}

// A request with more after its line than the server reads, answered.
LoopbackConnection answered_connection() {
  LoopbackConnection connection = connect_over_loopback();
  send_from(connection.client, "GET /callback HTTP/1.1\r\n" + repeated('h', 16 * 1024));
  EXPECT_EQ(::shutdown(connection.client.fd(), SHUT_WR), 0);
  EXPECT_TRUE(read_text_line(connection.server, 1024, LINE_LIMIT));
  send_from(connection.server, "HTTP/1.1 404 Not Found\r\n\r\n");
  return connection;
}

TEST(ShutdownSending, PeerSeesTheEndOfTheAnswerWhileTheSocketStaysOpen) {
  LoopbackConnection connection = answered_connection();

  shutdown_sending(connection.server);

  const auto [received, last] = read_to_the_end(connection.client);
  EXPECT_EQ(last, 0) << "the connection ended with: " << std::strerror(errno);
  EXPECT_EQ(received, "HTTP/1.1 404 Not Found\r\n\r\n");
  EXPECT_TRUE(connection.server.is_open());
}

// The peer sent more than was read; a plain close would answer that with a reset. Drained,
// the peer gets the answer and then an orderly end of stream.
TEST(DrainAndClose, PeerGetsTheAnswerAndAnOrderlyEnd) {
  LoopbackConnection connection = answered_connection();

  shutdown_sending(connection.server);
  drain_and_close(std::move(connection.server), 5s, 64 * 1024);

  const auto [received, last] = read_to_the_end(connection.client);
  EXPECT_EQ(last, 0) << "the connection ended with: " << std::strerror(errno);
  EXPECT_EQ(received, "HTTP/1.1 404 Not Found\r\n\r\n");
}

// ---------------------------------------------------------------------------------------
// has_queued_line, shutdown_receiving: what another thread may do to a connection being read

// Waits until the server's end of `connection` holds `bytes` bytes, or has seen the end of the stream
// when `stream_ended`: loopback hands bytes over at once, but not always before send returns.
void wait_until_queued(const LoopbackConnection& connection, std::size_t bytes, bool stream_ended) {
  for (int tries = 0; tries < 10'000; ++tries) {
    int queued = 0;
    ASSERT_EQ(::ioctl(connection.server.fd(), FIONREAD, &queued), 0);
    pollfd ended = {connection.server.fd(), POLLRDHUP, 0};
    const bool seen_end = ::poll(&ended, 1, 0) > 0;
    if (static_cast<std::size_t>(queued) >= bytes && seen_end == stream_ended) return;
    std::this_thread::sleep_for(1ms);
  }
  FAIL() << "the server's end never held " << bytes << " bytes";
}

struct QueuedLineCase : test_support::NamedCase {
  std::string sent;
  bool peer_ends_stream;
  std::size_t window;
  bool expected;
};

const QueuedLineCase QUEUED_LINE_CASES[] = {
    {"nothing_sent", "", false, LINE_LIMIT, false},
    {"half_a_line", "GET /call", false, LINE_LIMIT, false},
    {"whole_line", "GET /callback HTTP/1.1\r\n", false, LINE_LIMIT, true},
    {"whole_line_and_headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, LINE_LIMIT, true},
    {"line_feed_alone", "\n", false, LINE_LIMIT, true},
    {"line_feed_past_the_window", "GET /callback HTTP/1.1\n", false, 8, true},  // the window is full
    {"one_byte_short_of_the_window", repeated('a', LINE_LIMIT - 1), false, LINE_LIMIT, false},
    {"as_many_bytes_as_the_window", repeated('a', LINE_LIMIT), false, LINE_LIMIT, true},
    {"half_a_line_then_the_end_of_the_stream", "GET /call", true, LINE_LIMIT, true},
    {"end_of_the_stream_alone", "", true, LINE_LIMIT, true},
};

class HasQueuedLine : public ::testing::TestWithParam<QueuedLineCase> {};

// The look takes nothing away: a reader afterwards gets the same line.
TEST_P(HasQueuedLine, SeesAWholeLineWithoutTakingIt) {
  const QueuedLineCase& test = GetParam();
  const LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(connection.server.is_open());
  send_from(connection.client, test.sent);
  if (test.peer_ends_stream) {
    ASSERT_EQ(::shutdown(connection.client.fd(), SHUT_WR), 0);
  }
  ASSERT_NO_FATAL_FAILURE(wait_until_queued(connection, test.sent.size(), test.peer_ends_stream));
  std::string window(test.window, '\0');

  EXPECT_EQ(has_queued_line(connection.server.fd(), window), test.expected);

  if (!test.expected) return;  // the reader would wait for the rest
  const std::string_view sent = test.sent;
  const std::size_t feed = sent.find('\n');
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  EXPECT_EQ(read_text_line(connection.server, 8192, LINE_LIMIT),
            std::string(feed == std::string_view::npos ? sent : sent.substr(0, feed + 1)));
}

INSTANTIATE_TEST_SUITE_P(Cases, HasQueuedLine, ::testing::ValuesIn(QUEUED_LINE_CASES),
                         test_support::case_name);

// Once a reader has taken the line, nothing is left to see, unless the peer has ended its stream.
TEST(HasQueuedLineAfterAReceive, SeesOnlyWhatIsLeftAndTheEndOfTheStream) {
  const LoopbackConnection connection = connect_over_loopback();
  send_from(connection.client, "GET /callback HTTP/1.1\r\n");
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  ASSERT_TRUE(read_text_line(connection.server, 8192, LINE_LIMIT));
  std::string window(LINE_LIMIT, '\0');
  EXPECT_FALSE(has_queued_line(connection.server.fd(), window));

  ASSERT_EQ(::shutdown(connection.client.fd(), SHUT_WR), 0);
  ASSERT_NO_FATAL_FAILURE(wait_until_queued(connection, 0, true));
  EXPECT_TRUE(has_queued_line(connection.server.fd(), window));
}

// A receive blocked on the connection returns the end of the stream; the connection still sends.
TEST(ShutdownReceiving, WakesAWaitingReceiveAndLeavesTheSendingSideOpen) {
  LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  send_from(connection.client, "GET /call");
  auto reader =
      start_thread({}, [&server = connection.server] { return read_text_line(server, 8192, LINE_LIMIT); });
  ASSERT_TRUE(reader);
  std::this_thread::sleep_for(100ms);  // most likely waiting in its receive by now; either way it must end

  shutdown_receiving(connection.server.fd());

  auto joined = std::move(*reader).join();
  ASSERT_TRUE(joined && *joined);
  ASSERT_TRUE(**joined) << (**joined).error().text();
  EXPECT_EQ(***joined, "GET /call");
  send_from(connection.server, "HTTP/1.1 404 Not Found\r\n\r\n");
  shutdown_sending(connection.server);
  EXPECT_EQ(read_to_the_end(connection.client),
            std::make_pair(std::string("HTTP/1.1 404 Not Found\r\n\r\n"), ssize_t{0}));
}

// What came before the shutdown is still received, up to its end; only then the end of the stream.
TEST(ShutdownReceiving, BytesQueuedBeforeItAreStillReceived) {
  LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(set_receive_timeout(connection.server, NO_WAIT_EXPECTED));
  const std::string sent = "GET /callback HTTP/1.1\r\nHost";
  send_from(connection.client, sent);
  ASSERT_NO_FATAL_FAILURE(wait_until_queued(connection, sent.size(), false));

  shutdown_receiving(connection.server.fd());

  // A byte at a time, so that the first reading leaves what follows its line in the socket.
  EXPECT_EQ(read_text_line(connection.server, 1, LINE_LIMIT), "GET /callback HTTP/1.1\r\n");
  EXPECT_EQ(read_text_line(connection.server, 1, LINE_LIMIT), "Host");
}

// ---------------------------------------------------------------------------------------
// listen_tcp, local_port_of, accept_connection, set_receive_timeout

bool is_close_on_exec(const Socket& socket) { return (::fcntl(socket.fd(), F_GETFD) & FD_CLOEXEC) != 0; }

// The lowest free descriptor number; a descriptor leaked by a failed call would take it.
int lowest_free_descriptor() {
  const int probe = ::dup(0);
  ::close(probe);
  return probe;
}

struct ListenFailure : test_support::NamedCase {
  std::string host;
  IoErrorKind kind;
  std::string text;
};

class ListenTcpFailure : public ::testing::TestWithParam<ListenFailure> {};

TEST_P(ListenTcpFailure, GivesTheErrorAndLeaksNoSocket) {
  const ListenFailure& test = GetParam();
  const int free_before = lowest_free_descriptor();

  const auto listener = listen_tcp(test.host, 0, 8);

  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error().kind, test.kind);
  EXPECT_EQ(listener.error().text(), test.text);
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

const ListenFailure LISTEN_FAILURES[] = {
    {"host_name_instead_of_an_address", "localhost", IoErrorKind::invalid_input, "invalid argument"},
    {"address_with_a_trailing_nul", std::string("127.0.0.1\0x", 11), IoErrorKind::invalid_input,
     "invalid argument"},
    // TEST-NET-1 (RFC 5737) is never an address of this machine: the bind itself fails.
    {"address_of_another_machine", "192.0.2.1", IoErrorKind::os,
     "Cannot assign requested address (os error 99)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListenTcpFailure, ::testing::ValuesIn(LISTEN_FAILURES),
                         test_support::case_name);

TEST(ListenTcp, PortInUseFailsAndLeaksNoSocket) {
  const auto first = listen_tcp("127.0.0.1", 0, 8);
  ASSERT_TRUE(first);
  const auto port = local_port_of(*first);
  ASSERT_TRUE(port);
  const int free_before = lowest_free_descriptor();

  const auto second = listen_tcp("127.0.0.1", *port, 8);

  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Address already in use (os error 98)");
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

TEST(ListenTcp, ListenerAndAcceptedSocketAreCloseOnExec) {
  const LoopbackConnection connection = connect_over_loopback();
  ASSERT_TRUE(connection.server.is_open());
  EXPECT_TRUE(is_close_on_exec(connection.listener));
  EXPECT_TRUE(is_close_on_exec(connection.server));
}

TEST(LocalPortOf, SocketOfAnotherFamilyIsInvalidInput) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const Socket local(ends[0]);
  const Socket other_end(ends[1]);

  const auto port = local_port_of(local);

  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().text(), "invalid argument");
}

// The kernel reads a zero receive timeout as "no timeout at all".
TEST(SetReceiveTimeout, ZeroIsRefusedRatherThanWaitingForEver) {
  const LoopbackConnection connection = connect_over_loopback();

  const auto set = set_receive_timeout(connection.server, 0us);

  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind, IoErrorKind::invalid_input);
}

}  // namespace
}  // namespace pomelark::runtime
