#pragma once
// The processors a process may run on.

#include <cstddef>

namespace zav::platform {

// How many processors this process may run on: those its affinity leaves it
// (a container's or taskset's share), not all the machine has. At least 1.
std::size_t ProcessorCount();

}  // namespace zav::platform
