// Origins of URLs (https://url.spec.whatwg.org/#origin) and their serialisation and equality
// (https://html.spec.whatwg.org/multipage/browsers.html#origin).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/host.hpp"

namespace pomelark::url {

class ParsedUrl;

// Either a tuple (scheme, host, port) or an opaque origin. Each opaque origin made by origin_of is new: it
// equals its own copies and nothing else.
class UrlOrigin {
 public:
  // A new opaque origin, unlike every other; may be called from any thread.
  static UrlOrigin make_opaque();
  // `port` is folded: a port equal to the scheme's default is stored as none.
  static UrlOrigin make_tuple(std::string_view scheme, std::string_view host, HostKind host_kind,
                              std::optional<std::uint16_t> port);

  bool is_opaque() const noexcept { return opaque_id_ != 0; }
  // For a tuple: the scheme (lower case, no ":"), the host as the parser serialises it, and the port unless
  // it is the scheme's default. Empty and none for an opaque origin.
  std::string_view scheme() const noexcept { return scheme_; }
  std::string_view host() const noexcept { return host_; }
  HostKind host_kind() const noexcept { return host_kind_; }
  std::optional<std::uint16_t> port() const noexcept { return port_; }

  // Same origin (https://html.spec.whatwg.org/multipage/browsers.html#same-origin). The parser serialises
  // hosts canonically (a domain as its ASCII text, IPv4 and IPv6 in one fixed form each), so comparing the
  // kind and the text compares IPv4 and IPv6 addresses by value.
  friend bool operator==(const UrlOrigin& a, const UrlOrigin& b) noexcept;

 private:
  UrlOrigin() = default;

  std::string scheme_;
  std::string host_;
  HostKind host_kind_ = HostKind::none;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;  // 0 for a tuple
};

// https://url.spec.whatwg.org/#concept-url-origin: a "blob" URL whose path parses as an http or https URL
// takes that URL's origin; http, https, ws, wss and ftp URLs give a tuple; every other URL, "file" ones
// included, a new opaque origin.
UrlOrigin origin_of(const ParsedUrl& url);

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin: "null" for an opaque
// origin, else scheme "://" host, then ":" and the port when it is not the default.
std::string origin_text(const UrlOrigin& origin);

}  // namespace pomelark::url
