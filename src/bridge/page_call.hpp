// The script that hands a sign-in code to the site's page in window "main".
#pragma once

#include <string>
#include <string_view>

#include "platform/url/url.hpp"
#include "src/bridge/callback_request.hpp"

namespace pomelark::bridge {

// One expression, no terminator, evaluated in whatever page the window shows when the main thread gets
// to it: a page of another origin, or a site page without the function, does nothing. The origin test
// is the start script's, with the same quoting, so the code reaches exactly the pages that were told
// the port. The code goes between single quotes unescaped: SignInCode holds no byte that needs one.
inline constexpr std::string_view PAGE_CALL_TEMPLATE =
    "location.origin === {} && window.__pomelarkDesktopCode && window.__pomelarkDesktopCode('{}')";

// PAGE_CALL_TEMPLATE with `site_url`'s origin text, quoted, and the code.
std::string page_call(const url::ParsedUrl& site_url, const SignInCode& sign_in_code);

}  // namespace pomelark::bridge
