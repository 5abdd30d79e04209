// libFuzzer target: any bytes, as a connection would read them, must get no answer, exactly the 404,
// or a 303 to the done page with a code of the accepted form. Anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/url/percent_encode.hpp"
#include "src/bridge/callback_request.hpp"

namespace {

using namespace pomelark;

constexpr std::string_view NOT_FOUND =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view SEE_OTHER =
    "HTTP/1.1 303 See Other\r\nLocation: https://site.test:8443/desktop/done\r\nCache-Control: no-store\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

bool is_accepted_code(std::string_view text) {
  if (text.size() < 43 || text.size() > 128) return false;
  for (const char byte : text) {
    const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    const bool digit = byte >= '0' && byte <= '9';
    if (!letter && !digit && byte != '-' && byte != '_') return false;
  }
  return true;
}

const url::ParsedUrl& site_url() {
  static const url::ParsedUrl site = *url::parse_absolute_url("https://site.test:8443");
  return site;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // What the connection hands on: the bytes up to the first line feed, within the read limit, and
  // only when they are UTF-8 (otherwise it answers nothing).
  std::string_view line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, bridge::REQUEST_READ_LIMIT);
  if (const std::size_t feed = line.find('\n'); feed != std::string_view::npos)
    line = line.substr(0, feed + 1);
  if (!url::is_valid_utf8(line)) return 0;

  const std::string_view target = bridge::request_target(line);
  require(target.find_first_of(" \t\n\v\f\r") == std::string_view::npos, "target holds ASCII white space");

  const bridge::Answer answer = bridge::answer_for_request_line(line, site_url());
  const std::string bytes = bridge::answer_bytes(answer);
  if (const auto* see_other = std::get_if<bridge::SeeOther>(&answer)) {
    require(bytes == SEE_OTHER, "303 bytes");
    require(is_accepted_code(see_other->code.text()), "303 with a code of another form");
  } else {
    require(bytes == NOT_FOUND, "404 bytes");
  }
  return 0;
}
