// Test support: memory that runs out at one chosen allocation. While the
// object lives, the `nth` allocation (from 0) that the creating thread makes
// through the throwing operator new throws std::bad_alloc; every other
// allocation, those of other threads and those that ask for a null pointer
// on failure (std::nothrow) go through. A test walks `nth` from 0
// until Failed() stays false to make each allocation of a piece of work fail
// in turn.
//
// Only for a test program that links testing/failing_allocation.cpp, which
// replaces the global operator new and delete (on malloc and free).
#pragma once

#include <cstddef>

namespace qv::testing {

class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the chosen allocation came, and failed.
  bool Failed() const;
};

}  // namespace qv::testing
