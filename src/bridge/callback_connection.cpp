#include "src/bridge/callback_connection.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/runtime/process.hpp"
#include "src/bridge/callback_request.hpp"
#include "src/bridge/page_call.hpp"
#include "src/bridge/text_template.hpp"
#include "src/main_window/main_window.hpp"

namespace pomelark::bridge {

namespace {

// The failure rule. A peer that just went quiet (timed out, or a receive timeout, which the system
// reports as would-block) is not worth a message.
void report_callback_failure(const runtime::IoError& error) {
  if (error.is_timeout()) return;
  runtime::write_stderr(fill_template(FAILURE_LINE_TEMPLATE, {error.text()}));
}

// Closes a connection that got no answer, or whose answer could not be written, then applies the
// failure rule: the message comes after the close, so the client is never kept waiting for it.
void close_and_report(runtime::Socket&& connection, const runtime::IoError& error) {
  runtime::close_socket(std::move(connection));
  report_callback_failure(error);
}

// Hands the code to the page in window "main", then restores and focuses the window. Each post goes to
// the main thread, which runs them in this order, and none is awaited; a failed post is dropped and the
// next one is still made, so a window whose page call could not be posted still comes to the front.
void hand_code_to_main_window(const shell::ShellHandle& handle, const url::ParsedUrl& site_url,
                              const SignInCode& sign_in_code) {
  const std::optional<shell::WebWindow> window = find_main_window(handle);
  if (!window) return;  // no window yet (or any more): the code is dropped, nothing is kept for later
  (void)shell::web_window_run_script(*window, page_call(site_url, sign_in_code));
  (void)shell::web_window_restore(*window);
  (void)shell::web_window_give_focus(*window);
}

// A line that ended at its line feed or at the read limit: what the peer had sent before an eviction
// ended the reading. A line cut short by the eviction ends at neither.
bool came_whole(const std::string& line) { return line.ends_with('\n') || line.size() >= REQUEST_READ_LIMIT; }

}  // namespace

void handle_callback_connection(shell::ShellHandle handle, url::ParsedUrl site_url,
                                runtime::Socket connection, ConnectionPhase& phase) {
  // Destroyed before `connection`, which is closed after the body: the listener has let go of the
  // descriptor by then, also when the reading throws.
  ReadingHandOver hand_over(phase);
  const auto deadline = std::chrono::steady_clock::now() + CALLBACK_LINE_DEADLINE;
  // The first line and nothing more; a line that cannot be read gets no answer. Without the timeout a
  // silent client would hold this thread for ever, without the deadline a trickling one.
  const auto line = runtime::set_receive_timeout(connection, CALLBACK_READ_TIMEOUT).and_then([&] {
    return runtime::read_text_line(connection, REQUEST_BUFFER_SIZE, REQUEST_READ_LIMIT, deadline);
  });

  // Evicted by the listener to make room: a line that was cut short ends without a word; one that had
  // come whole is a genuine request whose place the listener waits for, and it is answered as usual.
  if (!hand_over.finish() && !(line && came_whole(*line)))
    return runtime::close_socket(std::move(connection));
  if (!line) return close_and_report(std::move(connection), line.error());

  // The path and the sign-in code decide the answer: a 303 to the site's closing page, or a 404.
  const Answer answer = answer_for_request_line(*line, site_url);

  // The answer goes out whole. A failed write gets no page call: the browser never saw the 303.
  if (auto written = runtime::send_all(connection, answer_bytes(answer)); !written) {
    return close_and_report(std::move(connection), written.error());
  }
  // The browser has all it gets: it may go on to the site's page while the code is handed over.
  runtime::shutdown_sending(connection);

  // The code reaches the page only once the 303 is out, so that the page never gets a code whose
  // browser side failed.
  if (const auto* see_other = std::get_if<SeeOther>(&answer)) {
    hand_code_to_main_window(handle, site_url, see_other->code);
  }

  // The answer stands; end the connection without resetting it.
  runtime::drain_and_close(std::move(connection), ANSWER_DRAIN_BUDGET, ANSWER_DRAIN_LIMIT);
}

}  // namespace pomelark::bridge
