// What the sign-in bridge answers to one request line: the pure decision, without sockets or windows,
// so that the connection code, the tests and the fuzzer all reach the same function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/url/url.hpp"

namespace pomelark::bridge {

// A request line is read through a buffer of REQUEST_BUFFER_SIZE bytes and is at most REQUEST_READ_LIMIT
// bytes long: the most read from one connection in all, so a longer first line is cut there.
inline constexpr std::size_t REQUEST_BUFFER_SIZE = 8192;
inline constexpr std::size_t REQUEST_READ_LIMIT = 8192;

// Put directly before the request target, so that the URL parser resolves dot segments and splits
// path from query exactly as it does for any other URL. Host and port of the result are not looked at.
inline constexpr std::string_view CALLBACK_URL_PREFIX = "http://127.0.0.1";
inline constexpr std::string_view CALLBACK_PATH = "/callback";
// Name of the query parameter that carries the sign-in code.
inline constexpr std::string_view code = "code";
inline constexpr std::size_t SIGN_IN_CODE_MIN_LEN = 43;
inline constexpr std::size_t SIGN_IN_CODE_MAX_LEN = 128;
inline constexpr std::string_view DONE_PATH = "/desktop/done";

inline constexpr std::string_view REDIRECT_RESPONSE_TEMPLATE =
    "HTTP/1.1 303 See Other\r\nLocation: {}\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";
inline constexpr std::string_view NOT_FOUND_RESPONSE =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A sign-in code of the accepted form: 43 to 128 bytes of ASCII letters, digits, "-" and "_".
// Only sign_in_code_of makes one, so holding a SignInCode means the form was checked; the page call
// relies on that, because the code goes into a script between single quotes without escaping.
// It lives as long as its connection and is never logged or stored.
class SignInCode {
 public:
  const std::string& text() const { return text_; }

 private:
  explicit SignInCode(std::string text) : text_(std::move(text)) {}
  std::string text_;
  friend std::optional<SignInCode> sign_in_code_of(std::string candidate);
};

// The candidate as a SignInCode, or nothing when its length or one of its bytes is not allowed.
std::optional<SignInCode> sign_in_code_of(std::string candidate);

// The second piece of the line split at Unicode White_Space (empty pieces skipped), or the empty text
// when there are fewer than two pieces. The first piece, the method, is not examined.
// https://www.unicode.org/reports/tr44/#White_Space
std::string_view request_target(std::string_view line);

// The sign-in code that a request target carries: the first form pair named "code" of a URL whose
// path is CALLBACK_PATH, when its value has the accepted form. A bad first "code" is final.
std::optional<SignInCode> callback_code(std::string_view target);

// Where the 303 sends the browser: DONE_PATH resolved against the site, or SITE when that fails.
std::string done_location(const url::ParsedUrl& site_url);

struct NotFound {};
struct SeeOther {
  std::string location;
  SignInCode code;
};
// A request line always gets one of these; a line that could not be read gets no answer at all.
using Answer = std::variant<NotFound, SeeOther>;

// `line` is a request line as the connection read it: valid UTF-8, at most the read limit, ending with
// its line feed when one arrived.
Answer answer_for_request_line(std::string_view line, const url::ParsedUrl& site_url);

// The bytes written for an answer: NOT_FOUND_RESPONSE, or REDIRECT_RESPONSE_TEMPLATE with the location.
std::string answer_bytes(const Answer& answer);

}  // namespace pomelark::bridge
