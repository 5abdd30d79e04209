// The page-to-host channel: a start script in every page and frame gives the page
// `window.__POMELARK_INVOKE__(command, args)`, which posts the call with the builder's key to the
// script message handler "pomelark" and returns its promise; the host answers every call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/shell/app_core.hpp"

namespace pomelark::shell {

inline constexpr const char* CHANNEL_HANDLER_NAME = "pomelark";

// The page script that carries `key`. The key stays inside the script's closure: page scripts cannot
// read it, and a call posted straight to the message handler without it is refused.
std::string channel_script(const std::array<std::uint8_t, CHANNEL_KEY_SIZE>& key);

// Registers the handler on a new web view's content manager. Main thread; `core` outlives the manager
// (it lives until the process ends).
void install_channel(WebKitUserContentManager* manager, AppCore& core);

}  // namespace pomelark::shell
