/*
 * Counts the CPUs that the affinity mask allows on Linux, otherwise those online, and at least 1.
 */
#ifdef __linux__
#include <sched.h>
#endif
#include <unistd.h>

#include "platform/processors.h"

namespace zav::platform {

std::size_t ProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  // Fails where the kernel's mask is larger than cpu_set_t.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace zav::platform
