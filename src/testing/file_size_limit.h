#pragma once
// Makes writes beyond a size fail, as a full disk would.
//
// Elsewhere than on Windows the object sets the process's file size limit
// (which holds for root too) for its lifetime, with SIGXFSZ ignored so that
// the write fails with EFBIG instead of ending the process. Under wine the
// limit cannot be set from inside: the ctest entry of zav_write_limit_test
// sets the host's limit before wine starts and names it in
// ZAV_FILE_SIZE_LIMIT; without that entry there is no limit and bytes() is
// empty, and the test skips.

#include <cstdint>
#include <optional>

namespace zav::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t wanted);
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // The limit in force; `wanted` where the object sets it.
  std::optional<std::uint64_t> bytes() const { return bytes_; }
  // Ends the limit before the object goes.
  void Lift();

 private:
  std::optional<std::uint64_t> bytes_;
  std::uint64_t saved_ = 0;
  bool set_ = false;
};

}  // namespace zav::test
