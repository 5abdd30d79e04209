// Checks a value of POMELARK_SITE when cmake runs: site_check SITE.
//
// SITE must be an https origin as a maker writes it: "https://", the host, and ":" with a port only when it
// is not 443; no user name or password, path, query, fragment or trailing "/". The project's own URL parser
// decides what the host is, so an internationalised domain is read as the program will read it.
//
// Exit 0: prints the host as the parser serialises it ("xn--" form for an internationalised domain,
// dotted decimal for IPv4, brackets for IPv6) and the origin's text, one a line.
// Exit 1: prints what is wrong with SITE, one line.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace {

namespace url = pomelark::url;

constexpr std::string_view PREFIX = "https://";

bool starts_with_https_prefix(std::string_view site) {
  if (site.size() < PREFIX.size()) return false;
  return std::equal(PREFIX.begin(), PREFIX.end(), site.begin(), [](char expected, char given) {
    return expected == (given >= 'A' && given <= 'Z' ? given - 'A' + 'a' : given);
  });
}

// The port as SITE writes it: the text after the last ":" that follows the host (an IPv6 host holds ":"
// inside its brackets). None when SITE gives no port.
std::optional<std::string_view> written_port(std::string_view site) {
  std::string_view authority = site.substr(PREFIX.size());
  std::size_t host_end = authority.rfind(']');
  std::size_t colon = authority.find(':', host_end == std::string_view::npos ? 0 : host_end);
  if (colon == std::string_view::npos) return std::nullopt;
  return authority.substr(colon + 1);
}

// What is wrong with `site`, or nothing.
std::string problem_of(std::string_view site, const tl::expected<url::ParsedUrl, url::UrlError>& parsed) {
  // The parser drops white space at the ends and tabs and line feeds inside; SITE is also used as it is
  // written, so it must hold none.
  if (std::any_of(site.begin(), site.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; })) {
    return "it holds white space or a control character";
  }
  if (!parsed) return "it is not a URL (" + std::string(parsed.error().name) + ")";
  const url::ParsedUrl& u = *parsed;
  if (u.scheme() != "https") return "its scheme is \"" + std::string(u.scheme()) + "\", not \"https\"";
  if (!starts_with_https_prefix(site)) return "it does not start with \"https://\"";
  if (!u.username().empty() || !u.password().empty() || site.find('@') != std::string_view::npos) {
    return "it holds a user name or password";
  }
  if (u.query()) return "it has a query (\"?\")";
  if (u.fragment()) return "it has a fragment (\"#\")";
  if (u.path() != "/") return "it has a path (\"" + std::string(u.path()) + "\")";
  if (site.back() == '/') return "it ends with \"/\"";
  if (site[PREFIX.size()] == '/') return "it has more than two \"/\" before its host";
  // The parser drops a port that is empty or the default one.
  if (const auto port = written_port(site); port && !u.port()) {
    if (port->empty()) return "its port is empty";
    return "it names port " + std::string(*port) + ", the default of https: leave the port out";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: site_check SITE\n", stderr);
    return 2;
  }
  const std::string_view site = argv[1];
  const auto parsed = url::parse_absolute_url(site);
  if (const std::string problem = problem_of(site, parsed); !problem.empty()) {
    std::printf("%s\n", problem.c_str());
    return 1;
  }
  const std::string origin = url::origin_text(url::origin_of(*parsed));
  std::printf("%.*s\n%s\n", static_cast<int>(parsed->host().size()), parsed->host().data(), origin.c_str());
  return 0;
}
