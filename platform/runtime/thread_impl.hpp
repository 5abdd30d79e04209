// The templates of thread.hpp; included at its end and nowhere else.
#pragma once

#include <type_traits>

namespace pomelark::runtime {

// StopCatchScope is made before the try and stays alive through the catch, so a stop() in `body`
// unwinds into catch (...) below instead of ending the process. rethrow_stop turns that stop into
// ThreadFailed, which becomes the error result; any other exception escapes the inner try and
// leaves catch_stop unchanged.
template <class F>
auto catch_stop(F&& body) -> ThreadResult<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  detail::StopCatchScope catching;
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::forward<F>(body));
      // For a void body, an empty expected means the body ran to its end.
      return {};
    } else {
      return std::invoke(std::forward<F>(body));
    }
  } catch (...) {
    try {
      detail::rethrow_stop();
    } catch (ThreadFailed& failed) {
      return tl::unexpected(std::move(failed));
    }
  }
}

template <class T>
tl::expected<ThreadResult<T>, SystemError> JoinHandle<T>::join() && {
  auto joined = detail::join_native(thread_);
  if (!joined) return tl::unexpected(joined.error());
  thread_.reset();
  // The join has made the thread's writes to the slot visible here.
  std::optional<ThreadResult<T>> result = slot_->take();
  slot_.reset();
  // The slot is empty when the thread ended without storing anything, e.g. an entry given to
  // start_thread_with_slot that returned without calling store.
  if (!result) {
    return tl::expected<ThreadResult<T>, SystemError>(
        tl::in_place, tl::unexpected(ThreadFailed{"thread ended without a result"}));
  }
  return tl::expected<ThreadResult<T>, SystemError>(tl::in_place, std::move(*result));
}

// Drops only the handle's shares; the thread's lambda still holds the slot and frees it when it
// ends.
template <class T>
void JoinHandle<T>::detach() && {
  detail::detach_native(thread_);
  thread_.reset();
  slot_.reset();
}

template <class T, class Entry>
tl::expected<JoinHandle<T>, SystemError> start_thread_with_slot(ThreadOptions options, Entry entry) {
  auto slot = std::make_shared<ResultSlot<T>>();
  // std::function wants a copyable callable, and an entry may own move-only things (a
  // socket): it is kept behind a shared_ptr, and called once.
  auto owned_entry = std::make_shared<Entry>(std::move(entry));
  // Runs on the new thread. Only a caught stop writes here, and store() replaces any result the
  // entry stored before stopping, so a stop always wins over an earlier value.
  auto run = [owned_entry, slot]() {
    ThreadResult<void> ran = catch_stop([&] { std::invoke(std::move(*owned_entry), slot); });
    if (!ran) slot->store(tl::unexpected(std::move(ran.error())));
  };
  auto thread = detail::spawn(std::move(options), std::move(run));
  // On spawn failure `run` and the entry are destroyed without the entry ever running.
  if (!thread) return tl::unexpected(thread.error());
  return JoinHandle<T>(std::move(*thread), std::move(slot));
}

template <class F>
auto start_thread(ThreadOptions options, F body)
    -> tl::expected<JoinHandle<std::invoke_result_t<F>>, SystemError> {
  using T = std::invoke_result_t<F>;
  // `body` is moved into its single call, so it may be move-only and is never called twice.
  return start_thread_with_slot<T>(std::move(options),
                                   [body = std::move(body)](std::shared_ptr<ResultSlot<T>> slot) mutable {
                                     if constexpr (std::is_void_v<T>) {
                                       std::invoke(std::move(body));
                                       slot->store({});
                                     } else {
                                       slot->store(std::invoke(std::move(body)));
                                     }
                                   });
}

}  // namespace pomelark::runtime
