#include "src/bridge/callback_request.hpp"

#include <algorithm>
#include <array>

#include "config/app_config.hpp"
#include "src/bridge/text_template.hpp"

namespace pomelark::bridge {

namespace {

// The White_Space characters outside ASCII, in UTF-8. The line is valid UTF-8, and each of these starts
// with a lead byte, so a match found at any byte offset is a whole character, never the tail of one.
constexpr std::array<std::string_view, 19> NON_ASCII_WHITE_SPACE = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Whether `byte` can start one of the characters above: C2 (U+0085, U+00A0), E1 (U+1680), E2 (U+2000 to
// U+205F) or E3 (U+3000).
constexpr bool starts_non_ascii_white_space(unsigned char byte) {
  return byte == 0xC2 || (byte >= 0xE1 && byte <= 0xE3);
}
static_assert(std::ranges::all_of(NON_ASCII_WHITE_SPACE, [](std::string_view space) {
  return starts_non_ascii_white_space(static_cast<unsigned char>(space.front()));
}));

// Bytes of the White_Space character that `text` starts with; 0 when it starts with none. Every byte of
// the line comes through here, so its first byte rules out nearly every character before any comparison.
std::size_t white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text.front());
  switch (first) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
      return 1;
    default:
      break;
  }
  if (!starts_non_ascii_white_space(first)) return 0;
  for (std::string_view space : NON_ASCII_WHITE_SPACE) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// The next piece of `rest` that is not empty, consuming it and the white space before it.
std::string_view next_piece(std::string_view& rest) {
  while (const std::size_t skip = white_space_length(rest)) rest.remove_prefix(skip);
  std::size_t end = 0;
  while (end < rest.size() && white_space_length(rest.substr(end)) == 0) ++end;
  const std::string_view piece = rest.substr(0, end);
  rest.remove_prefix(end);
  return piece;
}

bool is_code_byte(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '_';
}

}  // namespace

std::optional<SignInCode> sign_in_code_of(std::string candidate) {
  if (candidate.size() < SIGN_IN_CODE_MIN_LEN || candidate.size() > SIGN_IN_CODE_MAX_LEN) return std::nullopt;
  if (!std::all_of(candidate.begin(), candidate.end(), is_code_byte)) return std::nullopt;
  return SignInCode(std::move(candidate));
}

std::string_view request_target(std::string_view line) {
  next_piece(line);  // the method, whatever word it is
  return next_piece(line);
}

std::optional<SignInCode> callback_code(std::string_view target) {
  const std::string absolute = std::string(CALLBACK_URL_PREFIX) + std::string(target);
  const auto callback_url = url::parse_absolute_url(absolute);
  if (!callback_url) return std::nullopt;
  // The path as the parser serialises it: dot segments resolved, percent-escapes kept, so
  // "/c%61llback" and "/Callback" are other paths.
  if (url::path_of(*callback_url) != CALLBACK_PATH) return std::nullopt;
  const std::optional<std::string_view> query = url::query_of(*callback_url);
  if (!query) return std::nullopt;
  for (auto& [name, value] : url::form_pairs(*query)) {
    // Only the first "code" counts: a later good one must not rescue a bad first one.
    if (name == code) return sign_in_code_of(std::move(value));
  }
  return std::nullopt;
}

std::string done_location(const url::ParsedUrl& site_url) {
  const auto done = url::resolve_url(site_url, DONE_PATH);
  if (!done) return std::string(SITE);
  return std::string(url::url_text(*done));
}

Answer answer_for_request_line(std::string_view line, const url::ParsedUrl& site_url) {
  std::optional<SignInCode> sign_in_code = callback_code(request_target(line));
  if (!sign_in_code) return NotFound{};
  return SeeOther{done_location(site_url), std::move(*sign_in_code)};
}

std::string answer_bytes(const Answer& answer) {
  if (const auto* see_other = std::get_if<SeeOther>(&answer)) {
    return fill_template(REDIRECT_RESPONSE_TEMPLATE, {see_other->location});
  }
  return std::string(NOT_FOUND_RESPONSE);
}

}  // namespace pomelark::bridge
