/*
 * Swaps descriptor 2 for an unlinked temporary file for the object's life and puts the saved copy
 * back on destruction. text() rereads the file from its start with pread, leaving the write offset
 * untouched.
 */
#include "tests/bridge/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pomelark::bridge::test_support {

StderrCapture::StderrCapture() {
  char name[] = "/tmp/bridge-stderr-XXXXXX";
  file_ = ::mkostemp(name, O_CLOEXEC);
  if (file_ < 0) std::abort();
  ::unlink(name);
  std::fflush(stderr);
  // The copy is taken at 3 or above, so it never takes a standard descriptor's number.
  saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || ::dup2(file_, 2) < 0) std::abort();
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  ::close(file_);
}

std::string StderrCapture::text() const {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(file_, buffer, sizeof buffer, offset);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
}

}  // namespace pomelark::bridge::test_support
