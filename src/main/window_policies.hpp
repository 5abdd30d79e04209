// What window "main" does with the URLs that reach it: load them, or hand them to the system.
#pragma once

#include <string_view>

#include "platform/shell/shell.hpp"
#include "platform/url/url.hpp"

namespace pomelark {

// The site's pages under this prefix run in the system browser, never in the window.
inline constexpr std::string_view DESKTOP_PATH_PREFIX = "/desktop/";

// What each of the two policy hooks owns for the life of the window.
struct PolicyHook {
  shell::ShellHandle handle;
  url::ParsedUrl site_url;
};

// A URL of the site's origin whose path starts with "/desktop/" (byte for byte, as the parser left it).
bool is_desktop_route(const url::ParsedUrl& url, const url::ParsedUrl& site_url);

// Asked before each navigation of the window, frames included; false cancels it.
bool allow_navigation(const PolicyHook& hook, const url::ParsedUrl& url);

// Asked for every new-window request: the site's own pages load in window "main", everything else
// goes to the system. Always deny: the application never opens a second window.
shell::NewWindowAnswer handle_new_window(const PolicyHook& hook, url::ParsedUrl url,
                                         shell::WindowFeatures features);

// Hands `url` to the system's default handler without waiting for the launcher; a failure (the launcher
// cannot be started, or ends with a non-zero status or a signal) is one line on standard error, written
// when it is known. URLs of the system's file layer are never handed over (see the definition). Main
// thread.
void open_externally(const shell::ShellHandle& handle, const url::ParsedUrl& url);

}  // namespace pomelark
