// Error kinds and the texts that reach standard error.
#include "platform/runtime/system_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

// Each case pairs an error built in the table with its expected kind, timeout flag and text.
struct ErrorCase : test_support::NamedCase {
  IoError error;
  IoErrorKind kind;
  bool is_timeout;
  std::string text;
};

class IoErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(IoErrorText, HasItsKindAndText) {
  const ErrorCase& test = GetParam();

  EXPECT_EQ(test.error.kind, test.kind);
  EXPECT_EQ(test.error.is_timeout(), test.is_timeout);
  EXPECT_EQ(test.error.text(), test.text);
}

// The numbers are Linux errno values. An errno-built error reads "<system message> (os error N)".
// EAGAIN counts as a timeout, like ETIMEDOUT, but keeps its own kind. An unknown code such as 4242
// stays kind os. Errors made with of have a fixed text with no code.
const ErrorCase ERROR_CASES[] = {
    {"connection_reset", IoError::from_errno(ECONNRESET), IoErrorKind::os, false,
     "Connection reset by peer (os error 104)"},
    {"broken_pipe", IoError::from_errno(EPIPE), IoErrorKind::os, false, "Broken pipe (os error 32)"},
    {"receive_timeout", IoError::from_errno(EAGAIN), IoErrorKind::would_block, true,
     "Resource temporarily unavailable (os error 11)"},
    {"timed_out", IoError::from_errno(ETIMEDOUT), IoErrorKind::timed_out, true,
     "Connection timed out (os error 110)"},
    {"unknown_code", IoError::from_errno(4242), IoErrorKind::os, false, "Unknown error 4242 (os error 4242)"},
    {"invalid_utf8", IoError::of(IoErrorKind::invalid_data), IoErrorKind::invalid_data, false,
     "stream did not contain valid UTF-8"},
    {"send_took_no_byte", IoError::of(IoErrorKind::write_zero), IoErrorKind::write_zero, false,
     "failed to write whole buffer"},
    {"unknown_address_family", IoError::of(IoErrorKind::invalid_input), IoErrorKind::invalid_input, false,
     "invalid argument"},
};

// case_name supplies each instance's test name from its case.
INSTANTIATE_TEST_SUITE_P(Cases, IoErrorText, ::testing::ValuesIn(ERROR_CASES), test_support::case_name);

// A diagnostic reads "os error N (kind: K): message", and the kind is spelled with spaces, as in
// "would block".
TEST(SystemErrorDiagnostic, NamesCodeKindAndMessage) {
  EXPECT_EQ(SystemError{EAGAIN}.diagnostic(),
            "os error 11 (kind: would block): Resource temporarily unavailable");
  EXPECT_EQ(SystemError{EINVAL}.diagnostic(), "os error 22 (kind: os): Invalid argument");
}

}  // namespace
}  // namespace pomelark::runtime
