#pragma once
// Allocations made to fail as when memory runs out: while armed, the nth
// allocation and every one after it throw std::bad_alloc, except those made
// where they are spared (a test's stand-ins for the window). Linking
// failing_allocations.cpp replaces operator new and delete for the program.

#include <cstdint>

namespace zav::test {

// Arms the count; `failFrom` 0 only counts.
void StartFailingAllocations(std::int64_t failFrom);
// Disarms it; the allocations counted while armed.
std::int64_t StopFailingAllocations();

class AllocationsSpared {
 public:
  AllocationsSpared();
  ~AllocationsSpared();
  AllocationsSpared(const AllocationsSpared&) = delete;
  AllocationsSpared& operator=(const AllocationsSpared&) = delete;
};

}  // namespace zav::test
