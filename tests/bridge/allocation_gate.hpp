// Allocations of one thread, made to fail or held at a test's word. The bridge's tests replace the
// global operator new (allocation_gate.cpp): while a gate exists it is asked before every allocation
// that the thread it watches makes. Allocations of other threads pass untouched.
#pragma once

#include <chrono>

namespace pomelark::bridge::test_support {

// One at a time. Its state is the process's, not the object's: a watched thread that lives on after
// the test (a listener) finds the gate gone, never a gate destroyed under it.
class AllocationGate {
 public:
  AllocationGate();
  // Lets everything through and watches no thread any more.
  ~AllocationGate();
  AllocationGate(const AllocationGate&) = delete;
  AllocationGate& operator=(const AllocationGate&) = delete;

  // From now on the gate watches the calling thread.
  void watch_this_thread();

  // After `passes` more allocations of the watched thread, the next one throws std::bad_alloc, as when
  // memory runs out.
  void fail_after(int passes);

  // The allocations of the watched thread that the gate has seen, failed ones included.
  int allocations();

  // Every allocation of the watched thread waits at the gate until it is let through.
  void hold();
  // Waits until the watched thread waits at the gate; false when `patience` ran out first.
  bool wait_until_held(std::chrono::seconds patience = std::chrono::seconds(30));
  // Lets the allocation that waits at the gate through; the next one waits again.
  void let_one_through();
  // Lets every allocation through from now on.
  void open();
};

}  // namespace pomelark::bridge::test_support
