#include "platform/url/origin.hpp"

#include <atomic>
#include <charconv>

#include "platform/url/url.hpp"

namespace pomelark::url {

namespace {

// Opaque origins are told apart by a number that no other opaque origin of the process has.
std::uint64_t next_opaque_id() noexcept {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// https://url.spec.whatwg.org/#concept-url-origin, the "blob" case: the origin of the URL that the path
// holds, when that is an http or https URL.
std::optional<UrlOrigin> blob_inner_origin(const ParsedUrl& url) {
  const auto inner = parse_absolute_url(url.path());
  if (!inner) {
    return std::nullopt;
  }
  const SchemeType type = inner->scheme_type();
  if (type != SchemeType::http && type != SchemeType::https) {
    return std::nullopt;
  }
  return origin_of(*inner);
}

}  // namespace

UrlOrigin UrlOrigin::make_opaque() {
  UrlOrigin origin;
  origin.opaque_id_ = next_opaque_id();
  return origin;
}

UrlOrigin UrlOrigin::make_tuple(std::string_view scheme, std::string_view host, HostKind host_kind,
                                std::optional<std::uint16_t> port) {
  UrlOrigin origin;
  origin.scheme_ = scheme;
  origin.host_ = host;
  origin.host_kind_ = host_kind;
  if (port != default_port(scheme_type_of(scheme))) {
    origin.port_ = port;
  }
  return origin;
}

bool operator==(const UrlOrigin& a, const UrlOrigin& b) noexcept {
  if (a.is_opaque() || b.is_opaque()) {
    return a.opaque_id_ == b.opaque_id_;
  }
  return a.scheme_ == b.scheme_ && a.host_kind_ == b.host_kind_ && a.host_ == b.host_ && a.port_ == b.port_;
}

UrlOrigin origin_of(const ParsedUrl& url) {
  switch (url.scheme_type()) {
    case SchemeType::http:
    case SchemeType::https:
    case SchemeType::ws:
    case SchemeType::wss:
    case SchemeType::ftp:
      return UrlOrigin::make_tuple(url.scheme(), url.host(), url.host_kind(), url.port());
    case SchemeType::file:
      // Left to the implementation by the standard; opaque, as browsers make it.
      return UrlOrigin::make_opaque();
    case SchemeType::not_special:
      break;
  }
  if (url.scheme() == "blob") {
    if (auto inner = blob_inner_origin(url)) {
      return std::move(*inner);
    }
  }
  return UrlOrigin::make_opaque();
}

std::string origin_text(const UrlOrigin& origin) {
  if (origin.is_opaque()) {
    return "null";
  }
  std::string text;
  text.reserve(origin.scheme().size() + origin.host().size() + 9);
  text.append(origin.scheme()).append("://").append(origin.host());
  if (const auto port = origin.port()) {
    char digits[5];
    const auto written = std::to_chars(digits, digits + sizeof digits, *port);
    text.push_back(':');
    text.append(digits, written.ptr);
  }
  return text;
}

}  // namespace pomelark::url
