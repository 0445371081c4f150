/*
 * Lowers the process's soft file size limit and puts the old one back on Lift, or on Windows only
 * reads a limit set outside from the environment.
 */
#include "testing/file_size_limit.h"

#ifdef _WIN32
#include <cstdlib>
#include <string>
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace zav::test {

#ifdef _WIN32

FileSizeLimit::FileSizeLimit(std::uint64_t /*wanted*/) {
  if (const char* limit = std::getenv("ZAV_FILE_SIZE_LIMIT")) bytes_ = std::stoull(limit);
}

void FileSizeLimit::Lift() {}

#else

FileSizeLimit::FileSizeLimit(std::uint64_t wanted) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  saved_ = limit.rlim_cur;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  // Set only once the new limit holds, so Lift never writes back a saved_ that was not read.
  set_ = true;
  bytes_ = wanted;
}

void FileSizeLimit::Lift() {
  if (!set_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  set_ = false;
}

#endif

}  // namespace zav::test
