/*
 * Checks two functions by exact string comparison. The table shows that quote_script_string wraps
 * text in double quotes and escapes quotes, backslashes, NUL and control bytes. It also shows that
 * start_script puts the quoted origin and the port into one fixed guard statement.
 */
#include "src/main_window/page_script.hpp"

#include <gtest/gtest.h>

#include "src/main/setup.hpp"

namespace pomelark {
namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

TEST(QuoteScriptString, EveryEscape) {
  const std::vector<QuoteCase> cases = {
      {"plain origin", "https://app.example", "\"https://app.example\""},
      {"empty", "", "\"\""},
      {"double quote", "a\"b", "\"a\\\"b\""},
      {"backslash", "a\\b", "\"a\\\\b\""},
      {"single quote stays", "it's", "\"it's\""},
      {"NUL", std::string("a\0b", 3), "\"a\\0b\""},
      {"tab, line feed, carriage return", "\t\n\r", "\"\\t\\n\\r\""},
      {"other C0 controls", "\x01\x1f\x0b", "\"\\u{1}\\u{1f}\\u{b}\""},
      {"DEL", "\x7f", "\"\\u{7f}\""},
      {"printable ASCII edges", " ~", "\" ~\""},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT_EQ, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_script_string(c.text), c.quoted);
  }
}

TEST(StartScript, ByteForByte) {
  // The port is written as a bare decimal number, unquoted: 49152 and 7 appear as they are.
  EXPECT_EQ(start_script("https://app.example", 49152),
            "if (location.origin === \"https://app.example\") window.__POMELARK_DESKTOP__ = "
            "Object.freeze({ port: 49152 });");
  EXPECT_EQ(start_script("https://127.0.0.2:8443", 7),
            "if (location.origin === \"https://127.0.0.2:8443\") window.__POMELARK_DESKTOP__ = "
            "Object.freeze({ port: 7 });");
}

}  // namespace
}  // namespace pomelark
