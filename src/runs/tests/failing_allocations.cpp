// In a file of its own, so that no call of new or delete is inlined beside
// the replaced functions (which compilers then take for a mismatch).
#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::int64_t> g_allocations{0};
std::atomic<std::int64_t> g_failFrom{0};
thread_local int g_spared = 0;

}  // namespace

namespace zav::test {

void StartFailingAllocations(std::int64_t failFrom) {
  g_allocations = 0;
  g_failFrom = failFrom;
  g_armed = true;
}

std::int64_t StopFailingAllocations() {
  g_armed = false;
  return g_allocations;
}

AllocationsSpared::AllocationsSpared() {
  ++g_spared;
}
AllocationsSpared::~AllocationsSpared() {
  --g_spared;
}

}  // namespace zav::test

void* operator new(std::size_t size) {
  if (g_armed && g_spared == 0) {
    const std::int64_t n = ++g_allocations;
    if (g_failFrom > 0 && n >= g_failFrom) throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
