#include "tests/bridge/allocation_gate.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

namespace pomelark::bridge::test_support {

namespace {

// Asked on every allocation of the process, also before main and after the gate: only `watching` is
// read until a thread turns out to be the watched one, and nothing here allocates.
struct GateState {
  std::atomic<bool> exists{false};
  std::atomic<bool> watching{false};
  std::atomic<pthread_t> watched{};
  std::mutex mutex;
  std::condition_variable changed;
  int seen = 0;
  int passes_before_failure = -1;  // none to fail
  bool holding = false;
  bool waiting = false;
  int let_through = 0;
};

GateState gate;

bool is_watched_thread() {
  return gate.watching.load(std::memory_order_acquire) &&
         ::pthread_equal(gate.watched.load(std::memory_order_relaxed), ::pthread_self()) != 0;
}

// Fails, waits or returns, as the gate says.
void pass_the_gate() {
  if (!is_watched_thread()) return;
  std::unique_lock lock(gate.mutex);
  ++gate.seen;
  if (gate.passes_before_failure >= 0 && gate.passes_before_failure-- == 0) {
    lock.unlock();
    throw std::bad_alloc();
  }
  if (!gate.holding) return;
  gate.waiting = true;
  gate.changed.notify_all();
  gate.changed.wait(lock, [] { return !gate.holding || gate.let_through > 0; });
  if (gate.let_through > 0) --gate.let_through;
  gate.waiting = false;
}

}  // namespace

AllocationGate::AllocationGate() {
  if (gate.exists.exchange(true)) std::abort();  // one gate at a time
}

AllocationGate::~AllocationGate() {
  open();
  const std::lock_guard lock(gate.mutex);
  gate.watching.store(false, std::memory_order_release);
  gate.seen = 0;
  gate.passes_before_failure = -1;
  gate.let_through = 0;
  gate.exists.store(false);
}

void AllocationGate::watch_this_thread() {
  gate.watched.store(::pthread_self(), std::memory_order_relaxed);
  gate.watching.store(true, std::memory_order_release);
}

void AllocationGate::fail_after(int passes) {
  const std::lock_guard lock(gate.mutex);
  gate.passes_before_failure = passes;
}

int AllocationGate::allocations() {
  const std::lock_guard lock(gate.mutex);
  return gate.seen;
}

void AllocationGate::hold() {
  const std::lock_guard lock(gate.mutex);
  gate.holding = true;
}

bool AllocationGate::wait_until_held(std::chrono::seconds patience) {
  std::unique_lock lock(gate.mutex);
  return gate.changed.wait_for(lock, patience, [] { return gate.waiting && gate.let_through == 0; });
}

void AllocationGate::let_one_through() {
  const std::lock_guard lock(gate.mutex);
  ++gate.let_through;
  gate.changed.notify_all();
}

void AllocationGate::open() {
  const std::lock_guard lock(gate.mutex);
  gate.holding = false;
  gate.changed.notify_all();
}

}  // namespace pomelark::bridge::test_support

// Every form of the global operator new and delete that the program may call, on malloc and free, so
// that each allocation passes the gate and each release matches its allocation (the sanitizers check).
// The aligned forms stay the library's: they allocate and release among themselves.
namespace {

void* allocate(std::size_t size) {
  pomelark::bridge::test_support::pass_the_gate();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
