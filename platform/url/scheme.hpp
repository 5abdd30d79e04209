// Special schemes and their default ports: https://url.spec.whatwg.org/#special-scheme
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pomelark::url {

enum class SchemeType : std::uint8_t { not_special, http, https, ws, wss, ftp, file };

// `scheme` in lower case, without the ":".
constexpr SchemeType scheme_type_of(std::string_view scheme) noexcept {
  // Switching on the length first means each case checks at most two literals. The match is exact,
  // so "HTTP" falls to not_special; callers must lower-case the scheme first.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? SchemeType::ws : SchemeType::not_special;
    case 3:
      return scheme == "wss" ? SchemeType::wss : scheme == "ftp" ? SchemeType::ftp : SchemeType::not_special;
    case 4:
      return scheme == "http"   ? SchemeType::http
             : scheme == "file" ? SchemeType::file
                                : SchemeType::not_special;
    case 5:
      return scheme == "https" ? SchemeType::https : SchemeType::not_special;
    default:
      return SchemeType::not_special;
  }
}

// https://url.spec.whatwg.org/#default-port
constexpr std::optional<std::uint16_t> default_port(SchemeType type) noexcept {
  switch (type) {
    case SchemeType::http:
    case SchemeType::ws:
      // ws shares port 80 with http and wss shares 443 with https, as each websocket scheme uses
      // its HTTP counterpart's port.
      return 80;
    case SchemeType::https:
    case SchemeType::wss:
      return 443;
    case SchemeType::ftp:
      return 21;
    case SchemeType::file:
    // file has no default port, so it takes the same path to nullopt as a non-special scheme.
    case SchemeType::not_special:
      break;
  }
  return std::nullopt;
}

}  // namespace pomelark::url
