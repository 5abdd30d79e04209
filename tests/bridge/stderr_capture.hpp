// Catches what the process writes to descriptor 2 while it lives, where the bridge's failure line goes.
#pragma once

#include <string>

namespace pomelark::bridge::test_support {

// Points descriptor 2 at a temporary file from construction to destruction. A thread that writes its
// line after the capture has ended writes to the real standard error, so a test joins the server
// thread (or waits for the line) before it reads text().
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written to descriptor 2 since construction.
  std::string text() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace pomelark::bridge::test_support
