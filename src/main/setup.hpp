// The set-up step: the sign-in bridge's listener, the page start script and window "main".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/shell/shell.hpp"

namespace pomelark {

inline constexpr std::string_view LOOPBACK_HOST = "127.0.0.1";
inline constexpr int LISTEN_BACKLOG = 128;
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Pomelark";
inline constexpr shell::LogicalSize MAIN_WINDOW_SIZE = {1280.0, 820.0};
inline constexpr shell::LogicalSize MAIN_WINDOW_MIN_SIZE = {420.0, 600.0};

// The page start script: the first {} takes the site's origin as a quoted script string, the second the
// listener's port in decimal. No line feed, no space around it.
inline constexpr std::string_view START_SCRIPT_TEMPLATE =
    "if (location.origin === {}) window.__POMELARK_DESKTOP__ = Object.freeze({ port: {} });";

// `START_SCRIPT_TEMPLATE` filled in.
std::string start_script(std::string_view site_origin, std::uint16_t loopback_port);

// Runs once on the main thread when the event loop is ready. Returns the error's text on failure;
// the stops inside it (SITE unparsable, listener thread not started) end the process itself.
tl::expected<void, std::string> setup_app(shell::App& app);

// How the shell reaches setup_app.
tl::expected<void, std::string> setup_hook_entry(shell::App& app);

}  // namespace pomelark
