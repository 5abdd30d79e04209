// URLs as the WHATWG URL Standard parses and serialises them: https://url.spec.whatwg.org/
//
// A ParsedUrl is one string, its href, with offsets to the components inside it, so a parse costs one
// allocation and every accessor is a view into that string. All functions here are pure and may be called
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/url/error.hpp"
#include "platform/url/form.hpp"
#include "platform/url/host.hpp"
#include "platform/url/origin.hpp"
#include "platform/url/scheme.hpp"

namespace pomelark::url {

namespace detail {
class UrlBuilder;
}

// A parsed URL; made only by parse_absolute_url and resolve_url, so it always holds a valid URL. Copyable.
class ParsedUrl {
 public:
  // The whole serialisation (https://url.spec.whatwg.org/#concept-url-serializer), fragment included.
  std::string_view href() const noexcept { return href_; }
  // Lower case, without the ":".
  std::string_view scheme() const noexcept { return slice(0, protocol_end_ - 1); }
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  // As the standard serialises it: a domain in ASCII, IPv4 in dotted decimal, IPv6 in brackets; empty for
  // none.
  std::string_view host() const noexcept { return slice(host_start_, host_end_); }
  HostKind host_kind() const noexcept { return host_kind_; }
  // Absent when the URL has none, which includes a port equal to the scheme's default.
  std::optional<std::uint16_t> port() const noexcept;
  // The serialised path (or the opaque path), without the "/." that the href may carry before a path starting
  // "//".
  std::string_view path() const noexcept { return slice(pathname_start_, path_end()); }
  // Without the "?"; absent when the URL has no query (an empty query is an empty view).
  std::optional<std::string_view> query() const noexcept;
  // Without the "#"; absent when the URL has no fragment.
  std::optional<std::string_view> fragment() const noexcept;
  bool has_opaque_path() const noexcept { return opaque_path_; }
  SchemeType scheme_type() const noexcept { return scheme_type_; }
  bool is_special() const noexcept { return scheme_type_ != SchemeType::not_special; }

 private:
  friend class detail::UrlBuilder;
  static constexpr std::uint32_t npos = UINT32_MAX;

  ParsedUrl() = default;
  std::string_view slice(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::uint32_t path_end() const noexcept;

  // Layout of href_: scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query]
  // ["#" fragment]. Without an authority, username_end_ == host_start_ == host_end_ == protocol_end_.
  std::string href_;
  std::uint32_t protocol_end_ = 0;  // just past the ":"
  std::uint32_t username_end_ = 0;  // at the ":" before the password, at the "@", or == host_start_
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;  // at the ":" of the port when there is one
  std::uint32_t pathname_start_ = 0;
  std::uint32_t search_start_ = npos;  // at the "?"
  std::uint32_t hash_start_ = npos;    // at the "#"
  std::uint16_t port_ = 0;
  bool has_port_ = false;
  bool opaque_path_ = false;
  HostKind host_kind_ = HostKind::none;
  SchemeType scheme_type_ = SchemeType::not_special;
};

inline std::string_view ParsedUrl::username() const noexcept {
  return host_kind_ == HostKind::none ? std::string_view() : slice(protocol_end_ + 2, username_end_);
}

inline std::string_view ParsedUrl::password() const noexcept {
  // With a password, username_end_ is at its ":" and host_start_ is just past its "@".
  if (username_end_ + 1 >= host_start_ || href_[username_end_] != ':') {
    return {};
  }
  return slice(username_end_ + 1, host_start_ - 1);
}

inline std::optional<std::uint16_t> ParsedUrl::port() const noexcept {
  if (!has_port_) {
    return std::nullopt;
  }
  return port_;
}

inline std::uint32_t ParsedUrl::path_end() const noexcept {
  if (search_start_ != npos) {
    return search_start_;
  }
  return hash_start_ != npos ? hash_start_ : static_cast<std::uint32_t>(href_.size());
}

inline std::optional<std::string_view> ParsedUrl::query() const noexcept {
  if (search_start_ == npos) {
    return std::nullopt;
  }
  return slice(search_start_ + 1,
               hash_start_ != npos ? hash_start_ : static_cast<std::uint32_t>(href_.size()));
}

inline std::optional<std::string_view> ParsedUrl::fragment() const noexcept {
  if (hash_start_ == npos) {
    return std::nullopt;
  }
  return slice(hash_start_ + 1, static_cast<std::uint32_t>(href_.size()));
}

// The basic URL parser with no base (https://url.spec.whatwg.org/#concept-basic-url-parser).
tl::expected<ParsedUrl, UrlError> parse_absolute_url(std::string_view input);
// The basic URL parser with `base` as its base URL.
tl::expected<ParsedUrl, UrlError> resolve_url(const ParsedUrl& base, std::string_view reference);

inline std::string_view scheme_of(const ParsedUrl& url) { return url.scheme(); }
inline std::string_view path_of(const ParsedUrl& url) { return url.path(); }
inline std::optional<std::string_view> query_of(const ParsedUrl& url) { return url.query(); }
inline std::string_view url_text(const ParsedUrl& url) { return url.href(); }

}  // namespace pomelark::url
