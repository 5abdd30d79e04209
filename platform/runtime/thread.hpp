// Threads with a name and a stack size, joined with a result or detached.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "platform/runtime/system_error.hpp"

namespace pomelark::runtime {

// A body that stopped (see stop()); `message` is the stop's message.
struct ThreadFailed {
  std::string message;
};

template <class T>
using ThreadResult = tl::expected<T, ThreadFailed>;

struct ThreadOptions {
  std::optional<std::string> name;        // none: the report says '<unnamed>'; the system keeps 15 bytes
  std::optional<std::size_t> stack_size;  // none: the system's default
};

// The calling thread's name as the runtime records it ("main" on the main thread), in full;
// "<unnamed>", as stop reports show it, for a thread started without a name. Any thread.
std::string current_thread_name();

// Runs `body`, catching a stop() made on this (non-main) thread inside it. Other exceptions
// pass through. No C frame may lie between this call and the stop (a stop cannot unwind
// through one); on the main thread a stop never unwinds, so there this catches nothing.
template <class F>
auto catch_stop(F&& body) -> ThreadResult<std::invoke_result_t<F>>;

// Where a thread leaves its result for the join. Shared by the thread and the JoinHandle
// (std::shared_ptr: an atomic count; the last holder frees it).
template <class T>
class ResultSlot {
 public:
  void store(ThreadResult<T> result) {
    value_.reset();
    value_.emplace(std::move(result));
  }
  std::optional<ThreadResult<T>> take() { return std::exchange(value_, std::nullopt); }

 private:
  std::optional<ThreadResult<T>> value_;
};

namespace detail {
struct NativeThread;  // pthread_t plus bookkeeping
tl::expected<std::shared_ptr<NativeThread>, SystemError> spawn(ThreadOptions options,
                                                               std::function<void()> entry);
tl::expected<void, SystemError> join_native(const std::shared_ptr<NativeThread>& thread);
void detach_native(const std::shared_ptr<NativeThread>& thread);
// Used by catch_stop's implementation, inside a handler: rethrows the exception in flight,
// a stop as ThreadFailed and anything else unchanged.
[[noreturn]] void rethrow_stop();

// While one exists, a stop() on this (non-main) thread unwinds to its handler instead of
// ending the process. Used by catch_stop and the thread trampoline; not movable.
class StopCatchScope {
 public:
  StopCatchScope();
  ~StopCatchScope();
  StopCatchScope(const StopCatchScope&) = delete;
  StopCatchScope& operator=(const StopCatchScope&) = delete;
};
}  // namespace detail

template <class T>
class JoinHandle {
 public:
  JoinHandle(std::shared_ptr<detail::NativeThread> thread, std::shared_ptr<ResultSlot<T>> slot)
      : thread_(std::move(thread)), slot_(std::move(slot)) {}

  // Blocks until the thread has ended. The outer error: the system's join failed. The inner:
  // the value, or ThreadFailed when the body stopped (or left no result).
  tl::expected<ThreadResult<T>, SystemError> join() &&;
  // The thread runs on by itself; nobody waits for it.
  void detach() &&;

 private:
  std::shared_ptr<detail::NativeThread> thread_;
  std::shared_ptr<ResultSlot<T>> slot_;
};

// Starts `entry(slot)` on a new thread; the entry stores its result in its share of the slot.
// A stop() inside the entry that the entry does not catch is caught by the thread itself and
// stored as ThreadFailed.
template <class T, class Entry>
tl::expected<JoinHandle<T>, SystemError> start_thread_with_slot(ThreadOptions options, Entry entry);

// The common case: the thread runs `body()` and its return value is the result.
template <class F>
auto start_thread(ThreadOptions options, F body)
    -> tl::expected<JoinHandle<std::invoke_result_t<F>>, SystemError>;

}  // namespace pomelark::runtime

#include "platform/runtime/thread_impl.hpp"
