// The server side of the bridge's tests and benchmark, made as the set-up step makes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "platform/runtime/socket.hpp"
#include "platform/url/url.hpp"

namespace pomelark::bridge::test_support {

// The test site, https://site.test:8443, parsed; and a socket listening on 127.0.0.1 at a port that the
// system chose.
struct TestServer {
  url::ParsedUrl site_url;
  runtime::Socket listener;
  std::uint16_t port = 0;
};

tl::expected<TestServer, std::string> open_test_server(int backlog);

// Runs the bridge's listener on the server's socket (moved out of it), with no application behind its
// handle: no window, so a 303 hands its code to nobody. The listener never returns, so its thread is
// detached on purpose and ends with the process. `first`, when given, runs on that thread before the
// listener does.
tl::expected<void, std::string> start_detached_listener(TestServer& server, std::function<void()> first = {});

}  // namespace pomelark::bridge::test_support
