// Threads: names as the runtime and the system keep them, stack sizes, results and stops.
#include "platform/runtime/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/runtime/stop.hpp"
#include "tests/runtime/named_case.hpp"

namespace pomelark::runtime {
namespace {

// Joins and unwraps: the system's join and the body both succeeded, else the test fails.
template <class T>
ThreadResult<T> joined(tl::expected<JoinHandle<T>, SystemError> handle) {
  // When the start fails, the failure is recorded and a ThreadFailed placeholder is returned, so
  // callers can check the result without reading an empty expected.
  EXPECT_TRUE(handle) << (handle ? "" : handle.error().diagnostic());
  if (!handle) return tl::unexpected(ThreadFailed{"not started"});
  // join is called on an rvalue, so the handle is moved out. The outer expected carries the
  // system's join error, and the inner one carries the body's outcome.
  auto result = std::move(*handle).join();
  EXPECT_TRUE(result) << (result ? "" : result.error().diagnostic());
  if (!result) return tl::unexpected(ThreadFailed{"not joined"});
  return std::move(*result);
}

std::string system_thread_name() {
  // 16 bytes: the 15-byte system name limit plus its terminator. It reads the calling thread's
  // name, so it must run inside the body.
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

struct NameCase : test_support::NamedCase {
  std::string thread_name;
  std::string system_name;
};

class ThreadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadName, IsKeptInFullAndGivenToTheSystemInItsFirst15Bytes) {
  const NameCase& test = GetParam();

  // Both names are read inside the started thread, because each call reports on whichever thread
  // makes it.
  const auto names = joined(start_thread({.name = test.thread_name, .stack_size = {}}, [] {
    return std::pair(current_thread_name(), system_thread_name());
  }));

  ASSERT_TRUE(names);
  EXPECT_EQ(names->first, test.thread_name);
  EXPECT_EQ(names->second, test.system_name);
}

// "generated confi" is exactly the first 15 bytes of the longer name.
const NameCase NAME_CASES[] = {
    {"short", "listener", "listener"},
    {"exactly_15_bytes", "fifteen-bytes-x", "fifteen-bytes-x"},
    {"longer_than_15_bytes", "generated configuration builder", "generated confi"},
    // "é" takes bytes 15 and 16: the system name stops before it rather than cut it.
    {"character_across_the_15_byte_cut", "abcdefghijklmn\xc3\xa9z", "abcdefghijklmn"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ThreadName, ::testing::ValuesIn(NAME_CASES), test_support::case_name);

TEST(ThreadName, UnnamedThreadIsUnnamedToTheRuntime) {
  const auto name = joined(start_thread({}, [] { return current_thread_name(); }));

  // A thread started with no name reports "<unnamed>" to the runtime.
  EXPECT_EQ(name, "<unnamed>");
}

// 3 MiB, not the usual 8 MiB default, so that an ignored request shows.
TEST(ThreadStack, HasTheRequestedSize) {
  // 3 * 1024 * 1024 = 3145728 bytes.
  constexpr std::size_t requested = 3 * 1024 * 1024;

  const auto size = joined(start_thread({.name = {}, .stack_size = requested}, [] {
    pthread_attr_t attributes;
    std::size_t stack_size = 0;
    // Reads the running thread's actual stack. If this fails, stack_size stays 0 and the EXPECT_GE
    // below fails.
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &stack_size);
      ::pthread_attr_destroy(&attributes);
    }
    return stack_size;
  }));

  ASSERT_TRUE(size);
  // Between 3 MiB and just under 4 MiB: some rounding is allowed, but an 8 MiB default is caught.
  EXPECT_GE(*size, requested);
  EXPECT_LT(*size, requested + 1024 * 1024);
}

TEST(ThreadStack, TooSmallIsASystemErrorAndNothingRuns) {
  bool ran = false;

  // A 1-byte stack is refused with EINVAL. ran staying false shows the body was never called.
  const auto handle = start_thread({.name = {}, .stack_size = 1}, [&ran] { ran = true; });

  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().code, EINVAL);
  EXPECT_FALSE(ran);
}

TEST(ThreadResult, MoveOnlyBodyGivesItsValue) {
  auto owned = std::make_unique<int>(41);

  // The body owns a unique_ptr, so it must be moved into the thread, never copied. It returns 41 +
  // 1 = 42.
  const auto value = joined(start_thread({}, [owned = std::move(owned)] { return *owned + 1; }));

  EXPECT_EQ(value, 42);
}

TEST(ThreadResult, StopInTheBodyIsThreadFailedWithItsMessage) {
  const auto result = joined(
      start_thread({.name = "stopping", .stack_size = {}}, []() -> int { stop("the body's check failed"); }));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the body's check failed");
}

TEST(ThreadResult, StopAfterStoringAResultWins) {
  // The entry receives the result slot itself. The 7 stored before the stop is not returned; the
  // stop's message is.
  auto handle = start_thread_with_slot<int>({}, [](std::shared_ptr<ResultSlot<int>> slot) {
    slot->store(7);
    stop("stopped after storing");
  });

  const auto result = joined(std::move(handle));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "stopped after storing");
}

TEST(ThreadResult, EntryThatStoresNothingIsThreadFailed) {
  const auto result = joined(start_thread_with_slot<int>({}, [](std::shared_ptr<ResultSlot<int>>) {}));

  ASSERT_FALSE(result);
  // An entry that returns without storing anything gets this fixed message.
  EXPECT_EQ(result.error().message, "thread ended without a result");
}

// Not a stop: reported as the thread's end, and the process goes on.
TEST(ThreadResult, ExceptionEscapingTheBodyEndsOnlyTheThread) {
  const auto result = joined(start_thread({}, []() -> int { throw std::runtime_error("out of the body"); }));

  // Only the failure is checked here, not its message.
  ASSERT_FALSE(result);
}

TEST(CatchStop, CatchesAStopAndTheThreadGoesOn) {
  const auto result = joined(start_thread({}, [] {
    // catch_stop turns the stop into a ThreadFailed value, and the body goes on to return a string
    // from it.
    const ThreadResult<int> caught = catch_stop([]() -> int { stop("inner check failed"); });
    return caught ? std::string("value") : "caught: " + caught.error().message;
  }));

  EXPECT_EQ(result, "caught: inner check failed");
}

TEST(CatchStop, LetsOtherExceptionsThrough) {
  const auto result = joined(start_thread({}, [] {
    try {
      (void)catch_stop([] { throw std::runtime_error("not a stop"); });
      return std::string("swallowed");
    } catch (const std::runtime_error& passed) {
      return std::string("passed through: ") + passed.what();
    }
  }));

  EXPECT_EQ(result, "passed through: not a stop");
}

TEST(ThreadDetach, DetachedThreadRunsToItsEnd) {
  std::promise<std::string> done;
  auto finished = done.get_future();
  // mutable is needed because set_value changes the promise captured by move.
  auto handle = start_thread({.name = "detached", .stack_size = {}},
                             [done = std::move(done)]() mutable { done.set_value(current_thread_name()); });
  ASSERT_TRUE(handle);

  std::move(*handle).detach();

  // get blocks until the detached thread sets the value, so the test waits for it without a join.
  EXPECT_EQ(finished.get(), "detached");
}

}  // namespace
}  // namespace pomelark::runtime
