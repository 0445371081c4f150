#include <cstdlib>

#include "platform/registry.h"

namespace zav::platform {

std::unique_ptr<RegistryReader> SystemRegistry() {
  const char* path = std::getenv("PATH");
  return std::make_unique<StandInRegistry>(StandInRegistry::FindTool(path != nullptr ? path : ""));
}

}  // namespace zav::platform
