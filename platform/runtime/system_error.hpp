// Errors of system calls and of the socket operations built on them.
#pragma once

#include <string>

namespace pomelark::runtime {

// An errno value as an error.
struct SystemError {
  int code = 0;

  // "<the system's description> (os error N)", e.g. "Connection reset by peer (os error 104)".
  std::string text() const;
  // A diagnostic form naming the kind, the code and the system's message.
  std::string diagnostic() const;
};

enum class IoErrorKind {
  os,             // any other system error; text() is SystemError::text()
  timed_out,      // ETIMEDOUT
  would_block,    // EAGAIN / EWOULDBLOCK (a receive timeout reports this)
  invalid_data,   // "stream did not contain valid UTF-8"
  write_zero,     // "failed to write whole buffer"
  invalid_input,  // "invalid argument" (e.g. an address of an unknown family)
};

struct IoError {
  IoErrorKind kind = IoErrorKind::os;
  int code = 0;  // errno for the system kinds, 0 otherwise

  static IoError from_errno(int code);  // picks timed_out / would_block / os from the code
  static IoError of(IoErrorKind kind);  // the non-system kinds

  // timed_out or would_block: failures that are not reported.
  bool is_timeout() const { return kind == IoErrorKind::timed_out || kind == IoErrorKind::would_block; }
  std::string text() const;
};

}  // namespace pomelark::runtime
