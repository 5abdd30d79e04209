// The navigation, new-window and response policies of a web view the shell made: WebKit's
// decide-policy and create signals turned into calls of the window's hooks.
#pragma once

#include "platform/shell/toolkit.hpp"

namespace pomelark::shell {

// Main thread, once for each new web view, after its WindowEntry is attached.
void connect_policies(WebKitWebView* web_view);

}  // namespace pomelark::shell
