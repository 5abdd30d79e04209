#include "platform/runtime/system_error.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace pomelark::runtime {

namespace {

// strerror_r comes in two shapes: the GNU one returns the text (often a static string, not
// the buffer), the XSI one fills the buffer and returns a status. These overloads accept
// whichever the C library declares. strerror itself is not thread-safe.
[[maybe_unused]] const char* strerror_text(const char* gnu_result, const char*) { return gnu_result; }
[[maybe_unused]] const char* strerror_text(int xsi_status, const char* buffer) {
  return xsi_status == 0 ? buffer : nullptr;
}

std::string describe(int code) {
  char buffer[256] = {};
  const char* text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::os:
      return "os";
    case IoErrorKind::timed_out:
      return "timed out";
    case IoErrorKind::would_block:
      return "would block";
    case IoErrorKind::invalid_data:
      return "invalid data";
    case IoErrorKind::write_zero:
      return "write zero";
    case IoErrorKind::invalid_input:
      return "invalid input";
  }
  return "unknown";
}

}  // namespace

std::string SystemError::text() const { return describe(code) + " (os error " + std::to_string(code) + ")"; }

std::string SystemError::diagnostic() const {
  return "os error " + std::to_string(code) +
         " (kind: " + std::string(kind_name(IoError::from_errno(code).kind)) + "): " + describe(code);
}

IoError IoError::from_errno(int code) {
  if (code == ETIMEDOUT) return {IoErrorKind::timed_out, code};
  if (code == EAGAIN || code == EWOULDBLOCK) return {IoErrorKind::would_block, code};
  return {IoErrorKind::os, code};
}

IoError IoError::of(IoErrorKind kind) { return {kind, 0}; }

std::string IoError::text() const {
  switch (kind) {
    case IoErrorKind::invalid_data:
      return "stream did not contain valid UTF-8";
    case IoErrorKind::write_zero:
      return "failed to write whole buffer";
    case IoErrorKind::invalid_input:
      return "invalid argument";
    case IoErrorKind::os:
    case IoErrorKind::timed_out:
    case IoErrorKind::would_block:
      break;
  }
  // A system kind made without an errno (IoError::of) has no system text to give.
  if (code == 0) return std::string(kind_name(kind));
  return SystemError{code}.text();
}

}  // namespace pomelark::runtime
