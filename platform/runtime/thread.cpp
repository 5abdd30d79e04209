#include "platform/runtime/thread.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <exception>
#include <source_location>

#include "platform/runtime/thread_record.hpp"
#include "platform/runtime/utf8.hpp"

namespace pomelark::runtime {

namespace detail {

struct NativeThread {
  pthread_t handle{};
  // Joined or detached. Only the JoinHandle that owns this touches it, on one thread.
  bool settled = true;

  NativeThread() = default;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;
  // A handle dropped without a join or a detach must not leave a zombie thread behind.
  ~NativeThread() {
    if (!settled) ::pthread_detach(handle);
  }
};

ThreadRecord& current_thread_record() {
  thread_local ThreadRecord record;
  return record;
}

StopCatchScope::StopCatchScope() { ++current_thread_record().stop_catchers; }
StopCatchScope::~StopCatchScope() { --current_thread_record().stop_catchers; }

void rethrow_stop() {
  try {
    throw;
  } catch (StopUnwind& unwind) {
    throw ThreadFailed{std::move(unwind.message)};
  }
}

}  // namespace detail

namespace {

// The kernel keeps 15 bytes of a thread's name. Cut where a UTF-8 sequence starts, so that
// ps and gdb never show half a character.
constexpr std::size_t SYSTEM_NAME_BYTES = 15;

std::string system_name_of(const std::string& name) {
  return std::string(utf8_prefix(name, SYSTEM_NAME_BYTES));
}

struct ThreadStart {
  std::optional<std::string> name;
  std::function<void()> entry;
};

// What escaped the entry. A stop has been reported already; anything else is reported here
// as this thread's stop, and the join finds no result.
void report_escaped_exception() {
  try {
    throw;
  } catch (const detail::StopUnwind&) {
  } catch (const std::exception& escaped) {
    detail::write_stop_report(std::string("uncaught exception: ") + escaped.what(),
                              std::source_location::current());
  } catch (...) {
    detail::write_stop_report("uncaught exception of an unknown type", std::source_location::current());
  }
}

// Called by the C library's thread start: nothing may unwind out of here but a
// cancellation, which the C library itself unwinds.
void* thread_trampoline(void* raw_start) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw_start));
  detail::ThreadRecord& record = detail::current_thread_record();
  record.name = std::move(start->name);
  if (record.name) ::pthread_setname_np(::pthread_self(), system_name_of(*record.name).c_str());
  detail::StopCatchScope catching;
  try {
    start->entry();
    start->entry = nullptr;  // the entry's captures die here, where a stop is still caught
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    report_escaped_exception();
  }
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { ::pthread_attr_init(&attributes_); }
  ~ThreadAttributes() { ::pthread_attr_destroy(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

}  // namespace

std::string current_thread_name() { return detail::current_thread_record().name.value_or("<unnamed>"); }

namespace detail {

tl::expected<std::shared_ptr<NativeThread>, SystemError> spawn(ThreadOptions options,
                                                               std::function<void()> entry) {
  ThreadAttributes attributes;
  if (options.stack_size) {
    if (const int failed = ::pthread_attr_setstacksize(attributes.get(), *options.stack_size)) {
      return tl::unexpected(SystemError{failed});
    }
  }
  auto thread = std::make_shared<NativeThread>();
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(options.name), std::move(entry)});
  if (const int failed =
          ::pthread_create(&thread->handle, attributes.get(), thread_trampoline, start.get())) {
    return tl::unexpected(SystemError{failed});
  }
  (void)start.release();  // the trampoline owns it now
  thread->settled = false;
  return thread;
}

tl::expected<void, SystemError> join_native(const std::shared_ptr<NativeThread>& thread) {
  if (!thread || thread->settled) return tl::unexpected(SystemError{EINVAL});
  if (const int failed = ::pthread_join(thread->handle, nullptr)) return tl::unexpected(SystemError{failed});
  thread->settled = true;
  return {};
}

void detach_native(const std::shared_ptr<NativeThread>& thread) {
  if (!thread || thread->settled) return;
  ::pthread_detach(thread->handle);
  thread->settled = true;
}

}  // namespace detail

}  // namespace pomelark::runtime
