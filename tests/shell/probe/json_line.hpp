// One JSON object per line on standard output, for the tests that read the probe.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class JsonLine {
 public:
  explicit JsonLine(std::string_view event) { text("event", event); }

  JsonLine& text(std::string_view key, std::string_view value) {
    member(key);
    quote(value);
    return *this;
  }
  JsonLine& flag(std::string_view key, bool value) {
    member(key);
    body_ += value ? "true" : "false";
    return *this;
  }
  JsonLine& null(std::string_view key) {
    member(key);
    body_ += "null";
    return *this;
  }
  // Whole lines, one writer at a time: hooks print on the main thread, commands on the reader thread.
  void print() const {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::fputs(("{" + body_ + "}\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  void member(std::string_view key) {
    if (!body_.empty()) body_ += ",";
    quote(key);
    body_ += ":";
  }
  void quote(std::string_view value) {
    body_ += '"';
    for (unsigned char c : value) {
      if (c == '"' || c == '\\') {
        body_ += '\\';
        body_ += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        body_ += escaped;
      } else {
        body_ += static_cast<char>(c);
      }
    }
    body_ += '"';
  }
  std::string body_;
};
