/*
 * Counts the set bits of the process's affinity mask (1011 gives 3), otherwise all active
 * processors.
 */
#include <windows.h>

#include <bit>

#include "platform/processors.h"

namespace zav::platform {

std::size_t ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  // The mask is 0 when the process spans several processor groups.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
  }
  const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? active : 1;
}

}  // namespace zav::platform
