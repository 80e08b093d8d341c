#include "testing/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace qv::testing {
namespace {

// Allocations of this thread still to go before the one that fails; -1: none fails.
thread_local long countdown = -1;
thread_local bool failed = false;

void* Allocate(std::size_t size) {
  if (countdown >= 0 && countdown-- == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* AllocateOrNull(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

FailingAllocation::FailingAllocation(std::size_t nth) {
  failed = false;
  countdown = static_cast<long>(nth);
}

FailingAllocation::~FailingAllocation() { countdown = -1; }

bool FailingAllocation::Failed() const { return failed; }

}  // namespace qv::testing

// The whole family of plain (not over-aligned) operators, so that every pair
// of new and delete meets on malloc and free, the sanitizers' runtime included.
void* operator new(std::size_t size) { return qv::testing::Allocate(size); }
void* operator new[](std::size_t size) { return qv::testing::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qv::testing::AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return qv::testing::AllocateOrNull(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
