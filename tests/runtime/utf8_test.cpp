// The UTF-8 check at the edges of the encoding (RFC 3629, section 4), and cutting text short without
// breaking a character.
#include "platform/runtime/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

// Each case pairs raw bytes with the answer is_valid_utf8 must give; case_name, the suite's name
// generator, turns the NamedCase part into the generated test's name.
struct Utf8Case : test_support::NamedCase {
  std::string bytes;
  bool valid;
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsWellFormedTextOnly) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

// Valid cases sit just inside each edge of the encoding and invalid ones just outside: overlong
// forms, the surrogate range, values past U+10FFFF, bad lead bytes, and sequences cut short or
// broken by a non-continuation byte. The NUL case is built with an explicit length because a C
// string would stop at the zero.
const Utf8Case UTF8_CASES[] = {
    {"empty", "", true},
    {"ascii", "GET /callback HTTP/1.1\r\n", true},
    {"nul_byte", std::string("a\0b", 3), true},
    {"smallest_two_byte_u0080", "\xc2\x80", true},
    {"largest_three_byte_uffff", "\xef\xbf\xbf", true},
    {"last_before_surrogates_ud7ff", "\xed\x9f\xbf", true},
    {"first_after_surrogates_ue000", "\xee\x80\x80", true},
    {"smallest_four_byte_u10000", "\xf0\x90\x80\x80", true},
    {"largest_u10ffff", "\xf4\x8f\xbf\xbf", true},
    {"overlong_two_byte_slash", "\xc0\xaf", false},
    {"overlong_two_byte_c1", "\xc1\xbf", false},
    {"overlong_three_byte", "\xe0\x80\xaf", false},
    {"overlong_four_byte", "\xf0\x80\x80\xaf", false},
    {"high_surrogate_ud800", "\xed\xa0\x80", false},
    {"low_surrogate_udfff", "\xed\xbf\xbf", false},
    {"above_u10ffff", "\xf4\x90\x80\x80", false},
    {"lead_f5", "\xf5\x80\x80\x80", false},
    {"byte_ff", "\xff", false},
    {"lone_continuation", "a\x80", false},
    {"missing_continuation", "\xe2\x28\xa1", false},
    {"truncated_at_the_end", "abc\xe2\x82", false},
    {"truncated_four_byte_before_ascii", "\xf0\x90\x80z", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Validation, ::testing::ValuesIn(UTF8_CASES), test_support::case_name);

// prefix is the longest run of whole characters from text that fits in max_bytes; for example "ab"
// plus the two-byte é is 4 bytes, so a limit of 3 keeps only "ab".
struct PrefixCase : test_support::NamedCase {
  std::string text;
  std::size_t max_bytes;
  std::string prefix;
};

class Utf8Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Utf8Prefix, KeepsWholeCharactersWithinTheLimit) {
  // utf8_prefix returns a view, so the check on the next line also confirms that the cut never
  // leaves part of a character behind.
  const std::string_view prefix = utf8_prefix(GetParam().text, GetParam().max_bytes);
  EXPECT_EQ(prefix, GetParam().prefix);
  EXPECT_TRUE(is_valid_utf8(prefix));
}

// "é" is two bytes, "€" three, "𝄞" four.
const PrefixCase PREFIX_CASES[] = {
    {"shorter_than_the_limit", "abc", 5, "abc"},
    {"exactly_the_limit", "abc\u00e9", 5, "abc\u00e9"},
    {"ascii_cut", "abcdef", 3, "abc"},
    {"limit_inside_a_two_byte_character", "ab\u00e9", 3, "ab"},
    {"limit_inside_a_three_byte_character", "a\u20ac\u20ac", 6, "a\u20ac"},
    {"limit_after_the_first_of_four_bytes", "\U0001d11ex", 1, ""},
    {"limit_after_three_of_four_bytes", "a\U0001d11e", 4, "a"},
    {"zero_bytes", "abc", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Prefix, ::testing::ValuesIn(PREFIX_CASES), test_support::case_name);

}  // namespace
}  // namespace pomelark::runtime
