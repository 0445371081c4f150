#include <windows.h>

#include <algorithm>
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

bool FileBuffer::Allocate(std::size_t size, std::size_t headroom) {
  data_.reset();
  size_ = headroom_ = 0;
  void* memory = std::malloc(std::max<std::size_t>(headroom + size, 1));
  if (memory == nullptr) return false;
  data_.reset(static_cast<std::uint8_t*>(memory));
  size_ = size;
  headroom_ = headroom;
  return true;
}

void FileBuffer::Free::operator()(std::uint8_t* p) const {
  std::free(p);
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
