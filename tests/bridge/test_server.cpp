#include "tests/bridge/test_server.hpp"

#include <utility>

#include "platform/runtime/thread.hpp"
#include "src/bridge/callback_listener.hpp"
#include "tests/bridge/loopback_client.hpp"

namespace pomelark::bridge::test_support {

tl::expected<TestServer, std::string> open_test_server(int backlog) {
  auto site_url = url::parse_absolute_url(TEST_SITE);
  if (!site_url) return tl::unexpected("test site: " + std::string(site_url.error().name));
  // Port 0 lets the system pick a free port, read back by local_port_of.
  auto listener = runtime::listen_tcp("127.0.0.1", 0, backlog);
  if (!listener) return tl::unexpected("listen: " + listener.error().text());
  const auto port = runtime::local_port_of(*listener);
  if (!port) return tl::unexpected("port: " + port.error().text());
  return TestServer{std::move(*site_url), std::move(*listener), *port};
}

tl::expected<void, std::string> start_detached_listener(TestServer& server, std::function<void()> first) {
  auto thread = runtime::start_thread(
      runtime::ThreadOptions{},
      [first = std::move(first), record = ListenerThreadRecord{shell::ShellHandle{}, server.site_url,
                                                               std::move(server.listener)}]() mutable {
        // Runs before the listener takes any connection.
        if (first) first();
        listener_thread_entry(std::move(record));
      });
  if (!thread) return tl::unexpected("listener thread: " + thread.error().text());
  std::move(*thread).detach();
  return {};
}

}  // namespace pomelark::bridge::test_support
