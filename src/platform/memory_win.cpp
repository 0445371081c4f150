#include <windows.h>

#include <cstdlib>
#include <limits>

#include "platform/memory.h"

namespace zav::platform {

std::uint64_t AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  return status.ullAvailPhys + status.ullAvailPageFile / 2;
}

std::uint8_t* FileBuffer::Reserve(std::size_t bytes) {
  return static_cast<std::uint8_t*>(std::malloc(bytes));
}

void Wipe(void* data, std::size_t size) {
  ::SecureZeroMemory(data, size);
}

void KeepMemoryPrivate() {
  // Windows writes no core files; the error reports it may send leave the
  // heap, where the secrets are, out. Looked up at run time: older systems
  // and wine may lack it.
  using SetFlags = long(WINAPI*)(DWORD);
  constexpr DWORD kNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
  if (const HMODULE wer = ::LoadLibraryW(L"wer.dll")) {
    if (const auto set = reinterpret_cast<SetFlags>(
            reinterpret_cast<void*>(::GetProcAddress(wer, "WerSetFlags")))) {
      set(kNoHeap);
    }
  }
}

}  // namespace zav::platform
