// The default network session that every web view of the shell uses.
#pragma once

#include "platform/url/url.hpp"

namespace pomelark::shell {

// Main thread, once, before any web view exists.
// - Cookies are kept in the session's persistent data folder (WebKitGTK keeps them in memory unless
//   told otherwise), so they survive a restart like the rest of the store.
// - In a build made with POMELARK_TRUSTED_CERT, that one certificate is trusted for the host of
//   `frontend_location` and for no other host. A default build carries no certificate and no exception.
void prepare_network_session(const url::ParsedUrl& frontend_location);

}  // namespace pomelark::shell
