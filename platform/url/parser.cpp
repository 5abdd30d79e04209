// The basic URL parser: https://url.spec.whatwg.org/#concept-basic-url-parser
//
// One state machine in one switch (UrlBuilder::step), each state a short member function named after the
// standard's state. The parser writes the href straight into the result's one string, component after
// component in serialisation order, so that a parse allocates that string and nothing else on the common
// path. Where the standard keeps a buffer and re-reads it (credentials, hosts, path segments), the states
// here find the end of the piece in the input first and then handle the piece whole; the outcome is the same.
// A piece that needs no work (a path with nothing to encode and no dot segment, a lower-case ASCII domain) is
// found by the scans of checkers.hpp and copied in one go. State override (the setters of the URL API) is not
// supported, so its steps are left out.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "platform/url/checkers.hpp"
#include "platform/url/host.hpp"
#include "platform/url/percent_encode.hpp"
#include "platform/url/url.hpp"

namespace pomelark::url {

namespace {

constexpr int eof = -1;

constexpr bool is_ascii_alpha(int c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool is_scheme_code_point(int c) noexcept {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// https://url.spec.whatwg.org/#windows-drive-letter
constexpr bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
constexpr bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter, as the first segment of a serialised path.
constexpr bool starts_with_normalized_drive_letter_segment(std::string_view path) noexcept {
  return path.size() >= 3 && path[0] == '/' && is_ascii_alpha(static_cast<unsigned char>(path[1])) &&
         path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

constexpr bool is_percent_encoded_dot(std::string_view s) noexcept {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

// https://url.spec.whatwg.org/#single-dot-path-segment
constexpr bool is_single_dot_segment(std::string_view s) noexcept {
  return s == "." || is_percent_encoded_dot(s);
}

// https://url.spec.whatwg.org/#double-dot-path-segment
constexpr bool is_double_dot_segment(std::string_view s) noexcept {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_percent_encoded_dot(s.substr(1))) ||
             (s[3] == '.' && is_percent_encoded_dot(s.substr(0, 3)));
    case 6:
      return is_percent_encoded_dot(s.substr(0, 3)) && is_percent_encoded_dot(s.substr(3));
    default:
      return false;
  }
}

// Deviation: offsets are 32-bit. Percent-encoding makes at most nine bytes of one (an ill-formed byte becomes
// "%EF%BF%BD"), so inputs are limited to keep every href well below 4 GiB.
constexpr std::size_t max_input_size = std::size_t{64} << 20;

}  // namespace

namespace detail {

class UrlBuilder {
 public:
  UrlBuilder(std::string_view input, const ParsedUrl* base) noexcept : input_(input), base_(base) {}

  tl::expected<ParsedUrl, UrlError> run();

 private:
  // https://url.spec.whatwg.org/#scheme-start-state and the states after it; `done` ends the parse.
  enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
    done,
    failed,  // error_ says why
  };
  // A state gives the state that comes next. (A plain enum rather than an expected: it stays in a register.)
  using Next = State;

  // How much of the base URL a relative reference takes over.
  enum class BaseParts : std::uint8_t { scheme, authority, path, query };

  State fail(std::string_view name) noexcept {
    error_ = UrlError{name};
    return State::failed;
  }
  void prepare_input();
  Next step(State state);

  Next scheme_start_state() const;
  Next scheme_state();
  Next no_scheme_state();
  Next special_relative_or_authority_state();
  Next path_or_authority_state();
  Next relative_state();
  std::optional<Next> query_or_fragment_on_base(int ch);
  Next end_of_path(int ch);
  Next relative_slash_state();
  Next special_authority_ignore_slashes_state();
  Next authority_state();
  Next host_state();
  Next port_state();
  Next file_state();
  Next file_slash_state();
  Next file_host_state();
  Next path_start_state();
  Next path_state();
  Next opaque_path_state();
  Next query_state();
  Next fragment_state();

  // Reading the input: c is the code point (byte) at the pointer, or eof.
  int c() const noexcept { return at(pos_); }
  int at(std::size_t i) const noexcept {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : eof;
  }
  std::string_view remaining() const noexcept { return input_.substr(std::min(pos_, input_.size())); }
  bool special() const noexcept { return url_.scheme_type_ != SchemeType::not_special; }
  void scan_authority() noexcept;
  bool append_plain_path();

  // Writing the href.
  void set_scheme(std::string_view scheme_and_colon);  // "https:", with the ":"
  void copy_base(BaseParts parts);
  void write_empty_host();
  void start_path() noexcept { url_.pathname_start_ = offset(); }
  void append_segment(std::string_view segment, bool needs_encoding);
  void shorten_path();
  void begin_query();
  void begin_fragment();
  void finish();
  std::uint32_t offset() const noexcept { return static_cast<std::uint32_t>(url_.href_.size()); }

  std::string_view input_;
  std::string stripped_;  // the input without tabs and newlines, made only when it has any
  std::size_t pos_ = 0;
  // Found by scan_authority: the end of the authority, its last "@" and the ":" before the port (npos: none).
  std::size_t authority_end_ = 0;
  std::size_t at_sign_ = std::string_view::npos;
  std::size_t port_colon_ = std::string_view::npos;
  const ParsedUrl* base_;
  ParsedUrl url_;
  UrlError error_;
};

tl::expected<ParsedUrl, UrlError> UrlBuilder::run() {
  if (input_.size() > max_input_size) {
    return tl::unexpected(UrlError{"input-too-long"});
  }
  prepare_input();
  url_.href_.reserve(input_.size() + (base_ != nullptr ? base_->href_.size() : 0) + 16);
  State state = State::scheme_start;
  while (state != State::done) {
    state = step(state);
    if (state == State::failed) {
      return tl::unexpected(error_);
    }
  }
  finish();
  return std::move(url_);
}

// Steps 1-3 of the basic URL parser: trim C0 controls and spaces at both ends, drop every tab and newline.
void UrlBuilder::prepare_input() {
  std::size_t begin = 0;
  std::size_t end = input_.size();
  while (begin < end && static_cast<unsigned char>(input_[begin]) <= 0x20) {
    ++begin;
  }
  while (end > begin && static_cast<unsigned char>(input_[end - 1]) <= 0x20) {
    --end;
  }
  input_ = input_.substr(begin, end - begin);
  if (!has_tab_or_newline(input_)) {
    return;
  }
  stripped_.reserve(input_.size());
  for (char ch : input_) {
    if (ch != '\t' && ch != '\n' && ch != '\r') {
      stripped_.push_back(ch);
    }
  }
  input_ = stripped_;
}

UrlBuilder::Next UrlBuilder::step(State state) {
  switch (state) {
    case State::scheme_start:
      return scheme_start_state();
    case State::scheme:
      return scheme_state();
    case State::no_scheme:
      return no_scheme_state();
    case State::special_relative_or_authority:
      return special_relative_or_authority_state();
    case State::path_or_authority:
      return path_or_authority_state();
    case State::relative:
      return relative_state();
    case State::relative_slash:
      return relative_slash_state();
    case State::special_authority_slashes:
      // Both branches of this state go on to the next, which skips every slash anyway.
      return State::special_authority_ignore_slashes;
    case State::special_authority_ignore_slashes:
      return special_authority_ignore_slashes_state();
    case State::authority:
      return authority_state();
    case State::host:
      return host_state();
    case State::port:
      return port_state();
    case State::file:
      return file_state();
    case State::file_slash:
      return file_slash_state();
    case State::file_host:
      return file_host_state();
    case State::path_start:
      return path_start_state();
    case State::path:
      return path_state();
    case State::opaque_path:
      return opaque_path_state();
    case State::query:
      return query_state();
    case State::fragment:
      return fragment_state();
    case State::done:
    case State::failed:
      break;
  }
  return State::done;
}

// https://url.spec.whatwg.org/#scheme-start-state
UrlBuilder::Next UrlBuilder::scheme_start_state() const {
  return is_ascii_alpha(c()) ? State::scheme : State::no_scheme;
}

// https://url.spec.whatwg.org/#scheme-state
UrlBuilder::Next UrlBuilder::scheme_state() {
  std::size_t end = pos_;
  if (input_.starts_with("https:")) {
    end = 5;  // the most common scheme, already in lower case: no scan needed
  } else {
    while (is_scheme_code_point(at(end))) {
      ++end;
    }
    if (at(end) != ':') {
      pos_ = 0;  // step 3: start over with no scheme
      return State::no_scheme;
    }
  }
  set_scheme(input_.substr(0, end + 1));
  pos_ = end + 1;
  if (url_.scheme_type_ == SchemeType::file) {
    return State::file;
  }
  if (special()) {
    const bool same_as_base = base_ != nullptr && base_->scheme_type_ == url_.scheme_type_;
    return same_as_base ? State::special_relative_or_authority : State::special_authority_slashes;
  }
  if (c() == '/') {
    ++pos_;
    return State::path_or_authority;
  }
  url_.opaque_path_ = true;
  start_path();
  return State::opaque_path;
}

// https://url.spec.whatwg.org/#no-scheme-state
UrlBuilder::Next UrlBuilder::no_scheme_state() {
  if (base_ == nullptr || (base_->opaque_path_ && c() != '#')) {
    return fail("missing-scheme-non-relative-URL");
  }
  if (base_->opaque_path_) {
    // Step 2: the base with a new fragment.
    url_ = *base_;
    if (url_.hash_start_ != ParsedUrl::npos) {
      url_.href_.resize(url_.hash_start_);
      url_.hash_start_ = ParsedUrl::npos;
    }
    ++pos_;
    begin_fragment();
    return State::fragment;
  }
  return base_->scheme_type_ == SchemeType::file ? State::file : State::relative;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
UrlBuilder::Next UrlBuilder::special_relative_or_authority_state() {
  if (c() == '/' && at(pos_ + 1) == '/') {
    pos_ += 2;
    return State::special_authority_ignore_slashes;
  }
  return State::relative;
}

// https://url.spec.whatwg.org/#path-or-authority-state
UrlBuilder::Next UrlBuilder::path_or_authority_state() {
  if (c() == '/') {
    ++pos_;
    return State::authority;
  }
  start_path();
  return State::path;
}

// Shared by the relative and file states when the URL is made from its base: "?" keeps the base up to
// its path and starts a query; "#" or the end keeps it up to its query (then starts a fragment).
std::optional<UrlBuilder::Next> UrlBuilder::query_or_fragment_on_base(int ch) {
  if (ch == '?') {
    copy_base(BaseParts::path);
    ++pos_;
    begin_query();
    return State::query;
  }
  if (ch == '#' || ch == eof) {
    copy_base(BaseParts::query);
    if (ch == eof) {
      return State::done;
    }
    ++pos_;
    begin_fragment();
    return State::fragment;
  }
  return std::nullopt;
}

// https://url.spec.whatwg.org/#relative-state; the base is neither "file" nor of an opaque path.
UrlBuilder::Next UrlBuilder::relative_state() {
  const int ch = c();
  if (ch == '/' || (base_->is_special() && ch == '\\')) {
    copy_base(BaseParts::scheme);
    ++pos_;
    return State::relative_slash;
  }
  if (auto next = query_or_fragment_on_base(ch)) {
    return *next;
  }
  copy_base(BaseParts::path);
  shorten_path();
  return State::path;
}

// https://url.spec.whatwg.org/#relative-slash-state
UrlBuilder::Next UrlBuilder::relative_slash_state() {
  const int ch = c();
  if (special() && (ch == '/' || ch == '\\')) {
    ++pos_;
    return State::special_authority_ignore_slashes;
  }
  if (ch == '/') {
    ++pos_;
    return State::authority;
  }
  copy_base(BaseParts::authority);
  return State::path;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
UrlBuilder::Next UrlBuilder::special_authority_ignore_slashes_state() {
  while (c() == '/' || c() == '\\') {
    ++pos_;
  }
  return State::authority;
}

// One pass over the authority that starts at pos_ for what the authority and host states need: where it ends
// (the first "/", "?", "#", or "\" when special), its last "@", and the ":" that ends the host: the first one
// after that
// "@" outside brackets.
void UrlBuilder::scan_authority() noexcept {
  const bool is_special = special();
  std::size_t at_sign = std::string_view::npos;
  std::size_t colon = std::string_view::npos;
  bool inside_brackets = false;
  std::size_t i = find_authority_delimiter(input_, pos_, is_special);
  for (; i < input_.size(); i = find_authority_delimiter(input_, i + 1, is_special)) {
    if ((byte_class(input_[i]) & authority_marker) == 0) {
      break;  // "/", "?", "#" or a backslash
    }
    switch (input_[i]) {
      case '@':
        at_sign = i;
        colon = std::string_view::npos;
        inside_brackets = false;
        break;
      case '[':
        inside_brackets = true;
        break;
      case ']':
        inside_brackets = false;
        break;
      default:  // ":"
        if (!inside_brackets && colon == std::string_view::npos) {
          colon = i;
        }
        break;
    }
  }
  authority_end_ = i;
  at_sign_ = at_sign;
  port_colon_ = colon;
}

// https://url.spec.whatwg.org/#authority-state: everything before the last "@" of the authority is the
// credentials, the username up to its first ":". Each earlier "@" is encoded as "%40", which the userinfo set
// does anyway.
UrlBuilder::Next UrlBuilder::authority_state() {
  std::string& href = url_.href_;
  href.append("//");
  scan_authority();
  if (at_sign_ != std::string_view::npos) {
    const std::string_view credentials = input_.substr(pos_, at_sign_ - pos_);
    const std::size_t colon = credentials.find(':');
    append_percent_encoded(href, credentials.substr(0, colon), EncodeSet::userinfo);
    url_.username_end_ = offset();
    if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
      href.push_back(':');
      append_percent_encoded(href, credentials.substr(colon + 1), EncodeSet::userinfo);
    }
    if (offset() > url_.protocol_end_ + 2) {
      href.push_back('@');
    }
    pos_ = at_sign_ + 1;
    if (pos_ == authority_end_) {
      return fail("host-missing");
    }
  } else {
    url_.username_end_ = offset();
  }
  url_.host_start_ = offset();
  return State::host;
}

// https://url.spec.whatwg.org/#host-state, with the ":" that ends the host already found by scan_authority.
UrlBuilder::Next UrlBuilder::host_state() {
  const bool has_port = port_colon_ != std::string_view::npos;
  const std::size_t host_end = has_port ? port_colon_ : authority_end_;
  const std::string_view host = input_.substr(pos_, host_end - pos_);
  if (host.empty() && (has_port || special())) {
    return fail("host-missing");
  }
  const auto kind = parse_host(host, special() ? IsOpaque::no : IsOpaque::yes, url_.href_);
  if (!kind) {
    return fail(kind.error().name);
  }
  url_.host_kind_ = *kind;
  url_.host_end_ = offset();
  pos_ = host_end;
  if (has_port) {
    ++pos_;
    return State::port;
  }
  start_path();
  return State::path_start;
}

// https://url.spec.whatwg.org/#port-state
UrlBuilder::Next UrlBuilder::port_state() {
  constexpr std::uint32_t out_of_range = 65536;
  std::size_t end = pos_;
  std::uint32_t value = 0;
  while (is_ascii_digit(at(end))) {
    value = std::min(value * 10 + static_cast<std::uint32_t>(input_[end] - '0'), out_of_range);
    ++end;
  }
  const int ch = at(end);
  if (ch != eof && ch != '/' && ch != '?' && ch != '#' && !(special() && ch == '\\')) {
    return fail("port-invalid");
  }
  if (end > pos_) {
    if (value >= out_of_range) {
      return fail("port-out-of-range");
    }
    if (value != default_port(url_.scheme_type_)) {
      char digits[5];
      const auto written = std::to_chars(digits, digits + sizeof digits, value);
      url_.href_.push_back(':');
      url_.href_.append(digits, written.ptr);
      url_.port_ = static_cast<std::uint16_t>(value);
      url_.has_port_ = true;
    }
  }
  pos_ = end;
  start_path();
  return State::path_start;
}

// https://url.spec.whatwg.org/#file-state
UrlBuilder::Next UrlBuilder::file_state() {
  set_scheme("file:");
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    ++pos_;
    return State::file_slash;
  }
  if (base_ == nullptr || base_->scheme_type_ != SchemeType::file) {
    write_empty_host();
    start_path();
    return State::path;
  }
  // Step 2: relative to a file base.
  if (auto next = query_or_fragment_on_base(ch)) {
    return *next;
  }
  copy_base(BaseParts::path);
  if (!starts_with_windows_drive_letter(remaining())) {
    shorten_path();
  } else {
    url_.href_.resize(url_.pathname_start_);  // the drive letter replaces the base's path
  }
  return State::path;
}

// https://url.spec.whatwg.org/#file-slash-state
UrlBuilder::Next UrlBuilder::file_slash_state() {
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    ++pos_;
    return State::file_host;
  }
  if (base_ == nullptr || base_->scheme_type_ != SchemeType::file) {
    write_empty_host();
    start_path();
    return State::path;
  }
  copy_base(BaseParts::authority);
  const std::string_view base_path = base_->path();
  if (!starts_with_windows_drive_letter(remaining()) &&
      starts_with_normalized_drive_letter_segment(base_path)) {
    url_.href_.append(base_path.substr(0, 3));
  }
  return State::path;
}

// https://url.spec.whatwg.org/#file-host-state
UrlBuilder::Next UrlBuilder::file_host_state() {
  std::size_t end = pos_;
  while (end < input_.size() && input_[end] != '/' && input_[end] != '\\' && input_[end] != '?' &&
         input_[end] != '#') {
    ++end;
  }
  const std::string_view host = input_.substr(pos_, end - pos_);
  if (is_windows_drive_letter(host)) {
    // Step 1.2: a drive letter where the host would be is the path's first segment; the path state reads it
    // again.
    write_empty_host();
    start_path();
    return State::path;
  }
  if (host.empty()) {
    write_empty_host();
    start_path();
    return State::path_start;
  }
  url_.href_.append("//");
  url_.username_end_ = url_.host_start_ = offset();
  const auto kind = parse_host(host, IsOpaque::no, url_.href_);
  if (!kind) {
    return fail(kind.error().name);
  }
  url_.host_kind_ = *kind;
  if (std::string_view(url_.href_).substr(url_.host_start_) == "localhost") {
    url_.href_.resize(url_.host_start_);
    url_.host_kind_ = HostKind::empty;
  }
  url_.host_end_ = offset();
  pos_ = end;
  start_path();
  return State::path_start;
}

// https://url.spec.whatwg.org/#path-start-state
UrlBuilder::Next UrlBuilder::path_start_state() {
  const int ch = c();
  if (special()) {
    if (ch == '/' || ch == '\\') {
      ++pos_;
    }
    return State::path;
  }
  if (ch == '?') {
    ++pos_;
    begin_query();
    return State::query;
  }
  if (ch == '#') {
    ++pos_;
    begin_fragment();
    return State::fragment;
  }
  if (ch != eof) {
    if (ch == '/') {
      ++pos_;
    }
    return State::path;
  }
  return State::done;
}

// The common path (plain_path_length), not of a "file" URL, whose drive letters need care: the path state's
// outcome is then "/" and the input up to "?", "#" or the end, as it stands. Writes it and moves past it;
// otherwise gives false having done nothing.
bool UrlBuilder::append_plain_path() {
  if (url_.scheme_type_ == SchemeType::file) {
    return false;
  }
  const std::size_t length = plain_path_length(remaining(), special());
  if (length == std::string_view::npos) {
    return false;
  }
  url_.href_.push_back('/');
  url_.href_.append(input_.substr(pos_, length));
  pos_ += length;
  return true;
}

// Where a path ends: at the end of the input, or at the "?" or "#" under pos_ (`ch`), which starts the
// query or the fragment.
UrlBuilder::Next UrlBuilder::end_of_path(int ch) {
  if (ch == eof) {
    return State::done;
  }
  ++pos_;
  if (ch == '?') {
    begin_query();
    return State::query;
  }
  begin_fragment();
  return State::fragment;
}

// https://url.spec.whatwg.org/#path-state, one segment per turn of the loop, unless the path is plain.
UrlBuilder::Next UrlBuilder::path_state() {
  if (append_plain_path()) {
    return end_of_path(c());
  }
  const std::uint8_t stop = special() ? (path_stop | backslash) : path_stop;
  for (;;) {
    std::size_t end = pos_;
    std::uint8_t seen = 0;
    while (end < input_.size()) {
      const std::uint8_t bits = byte_class(input_[end]);
      if ((bits & stop) != 0) {
        break;
      }
      seen |= bits;
      ++end;
    }
    const std::string_view segment = input_.substr(pos_, end - pos_);
    const int ch = at(end);
    const bool slash = ch == '/' || ch == '\\';
    if (is_double_dot_segment(segment)) {
      shorten_path();
      if (!slash) {
        url_.href_.push_back('/');
      }
    } else if (is_single_dot_segment(segment)) {
      if (!slash) {
        url_.href_.push_back('/');
      }
    } else {
      append_segment(segment, (seen & path_encode) != 0);
    }
    if (ch == eof || ch == '?' || ch == '#') {
      pos_ = end;
      return end_of_path(ch);
    }
    pos_ = end + 1;
  }
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
UrlBuilder::Next UrlBuilder::opaque_path_state() {
  std::size_t end = pos_;
  while (end < input_.size() && input_[end] != '?' && input_[end] != '#') {
    ++end;
  }
  std::string_view path = input_.substr(pos_, end - pos_);
  // A space just before "?" or "#" is encoded, so that the path never ends in a space that a later parse
  // would trim away.
  const bool space_last = end < input_.size() && !path.empty() && path.back() == ' ';
  if (space_last) {
    path.remove_suffix(1);
  }
  append_percent_encoded(url_.href_, path, EncodeSet::c0_control);
  if (space_last) {
    url_.href_.append("%20");
  }
  pos_ = end;
  return end_of_path(c());
}

// https://url.spec.whatwg.org/#query-state, with UTF-8 as the encoding.
UrlBuilder::Next UrlBuilder::query_state() {
  const std::size_t hash = input_.find('#', pos_);
  const std::size_t end = hash == std::string_view::npos ? input_.size() : hash;
  append_percent_encoded(url_.href_, input_.substr(pos_, end - pos_),
                         special() ? EncodeSet::special_query : EncodeSet::query);
  if (hash == std::string_view::npos) {
    pos_ = end;
    return State::done;
  }
  pos_ = hash + 1;
  begin_fragment();
  return State::fragment;
}

// https://url.spec.whatwg.org/#fragment-state
UrlBuilder::Next UrlBuilder::fragment_state() {
  append_percent_encoded(url_.href_, remaining(), EncodeSet::fragment);
  pos_ = input_.size();
  return State::done;
}

void UrlBuilder::set_scheme(std::string_view scheme_and_colon) {
  std::string& href = url_.href_;
  href.assign(scheme_and_colon);
  const std::size_t length = scheme_and_colon.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    href[i] = ascii_lower(href[i]);
  }
  url_.scheme_type_ = scheme_type_of(std::string_view(href).substr(0, length));
  url_.protocol_end_ = url_.username_end_ = url_.host_start_ = url_.host_end_ = offset();
  url_.pathname_start_ = offset();
}

// Takes the base's scheme and, as `parts` says, its credentials, host and port, its path and its query. The
// href is the base's up to the end of those parts, except for the "/." that the base may carry before a path
// starting "//".
void UrlBuilder::copy_base(BaseParts parts) {
  const ParsedUrl& base = *base_;
  ParsedUrl& url = url_;
  const bool whole_authority = parts != BaseParts::scheme;
  const std::uint32_t end =
      !whole_authority || base.host_kind_ == HostKind::none ? base.protocol_end_ : base.pathname_start_;
  url.href_.assign(base.href_, 0, end);
  url.scheme_type_ = base.scheme_type_;
  url.protocol_end_ = base.protocol_end_;
  url.username_end_ = whole_authority ? base.username_end_ : end;
  url.host_start_ = whole_authority ? base.host_start_ : end;
  url.host_end_ = whole_authority ? base.host_end_ : end;
  url.host_kind_ = whole_authority ? base.host_kind_ : HostKind::none;
  url.port_ = whole_authority ? base.port_ : 0;
  url.has_port_ = whole_authority && base.has_port_;
  url.opaque_path_ = false;
  url.pathname_start_ = end;
  url.search_start_ = url.hash_start_ = ParsedUrl::npos;
  if (parts == BaseParts::scheme || parts == BaseParts::authority) {
    return;
  }
  url.href_.append(base.path());
  const auto query = base.query();
  if (parts == BaseParts::query && query) {
    begin_query();
    url.href_.append(*query);
  }
}

// The empty host (https://url.spec.whatwg.org/#empty-host) of a "file" URL: "//" and nothing.
void UrlBuilder::write_empty_host() {
  url_.href_.append("//");
  url_.username_end_ = url_.host_start_ = url_.host_end_ = offset();
  url_.host_kind_ = HostKind::empty;
}

// The path state's steps 1.4.1-1.4.2 for a segment that is not a dot segment.
void UrlBuilder::append_segment(std::string_view segment, bool needs_encoding) {
  std::string& href = url_.href_;
  const bool path_empty = offset() == url_.pathname_start_;
  href.push_back('/');
  if (url_.scheme_type_ == SchemeType::file && path_empty && is_windows_drive_letter(segment)) {
    href.push_back(segment[0]);
    href.push_back(':');
    return;
  }
  if (needs_encoding) {
    append_percent_encoded(href, segment, EncodeSet::path);
  } else {
    href.append(segment);
  }
}

// https://url.spec.whatwg.org/#shorten-a-urls-path: drop the last segment, except a "file" URL's lone drive
// letter.
void UrlBuilder::shorten_path() {
  std::string& href = url_.href_;
  const std::string_view path = std::string_view(href).substr(url_.pathname_start_);
  if (path.empty()) {
    return;
  }
  if (url_.scheme_type_ == SchemeType::file && path.size() == 3 &&
      starts_with_normalized_drive_letter_segment(path)) {
    return;
  }
  href.resize(url_.pathname_start_ + path.rfind('/'));
}

void UrlBuilder::begin_query() {
  url_.search_start_ = offset();
  url_.href_.push_back('?');
}

void UrlBuilder::begin_fragment() {
  url_.hash_start_ = offset();
  url_.href_.push_back('#');
}

// https://url.spec.whatwg.org/#url-serializing step 3: a URL without a host whose path starts with an empty
// segment gets "/." before its path, so that the path cannot be read back as an authority.
void UrlBuilder::finish() {
  if (url_.host_kind_ != HostKind::none || url_.opaque_path_) {
    return;
  }
  const std::string_view path = url_.path();
  if (path.size() < 2 || path[0] != '/' || path[1] != '/') {
    return;
  }
  url_.href_.insert(url_.pathname_start_, "/.");
  url_.pathname_start_ += 2;
  if (url_.search_start_ != ParsedUrl::npos) {
    url_.search_start_ += 2;
  }
  if (url_.hash_start_ != ParsedUrl::npos) {
    url_.hash_start_ += 2;
  }
}

}  // namespace detail

tl::expected<ParsedUrl, UrlError> parse_absolute_url(std::string_view input) {
  return detail::UrlBuilder(input, nullptr).run();
}

tl::expected<ParsedUrl, UrlError> resolve_url(const ParsedUrl& base, std::string_view reference) {
  return detail::UrlBuilder(reference, &base).run();
}

}  // namespace pomelark::url
