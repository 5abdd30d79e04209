// The UTF-8 check at the edges of the encoding (RFC 3629, section 4).
#include "platform/runtime/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

struct Utf8Case : test_support::NamedCase {
  std::string bytes;
  bool valid;
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsWellFormedTextOnly) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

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

}  // namespace
}  // namespace pomelark::runtime
