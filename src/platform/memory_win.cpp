#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/memory.h"

namespace zav::platform {

namespace detail {

std::uint64_t AvailableWithinJob(std::uint64_t machine, const JobMemory& job) {
  const auto left = [](std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
  };
  std::uint64_t available = machine;
  if (job.processLimit != 0)
    available = std::min(available, left(job.processLimit, job.processUsed));
  if (job.jobLimit != 0) available = std::min(available, left(job.jobLimit, job.jobUsed));
  return available;
}

}  // namespace detail

std::uint64_t AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t machine = status.ullAvailPhys + status.ullAvailPageFile / 2;
  // A job object (a sandbox, a service's, a container's) may allow less.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
    return machine;  // in no job
  }
  detail::JobMemory job;
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
    job.processLimit = limits.ProcessMemoryLimit;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (::K32GetProcessMemoryInfo(::GetCurrentProcess(),
                                  reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                  sizeof counters)) {
      job.processUsed = counters.PrivateUsage;
    }
  }
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    job.jobLimit = limits.JobMemoryLimit;
    // The job's use now where the system tells it (Windows 10), else its
    // peak, which is never less.
    struct {
      std::uint64_t used = 0, peak = 0;
    } usage;
    constexpr auto kMemoryUsage = static_cast<JOBOBJECTINFOCLASS>(28);
    job.jobUsed = ::QueryInformationJobObject(nullptr, kMemoryUsage, &usage, sizeof usage, nullptr)
                      ? usage.used
                      : limits.PeakJobMemoryUsed;
  }
  return detail::AvailableWithinJob(machine, job);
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
