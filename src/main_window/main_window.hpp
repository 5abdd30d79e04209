// Window "main": its label and its lookup, shared by the window's policies and the sign-in bridge.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace pomelark {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Window "main" with its web view, or nothing (before it is created, after it has closed).
// Any thread: reads only the caller's own handle; the registry lookup takes the shell's lock.
std::optional<shell::WebWindow> find_main_window(const shell::ShellHandle& handle);

}  // namespace pomelark
