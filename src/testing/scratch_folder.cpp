#include "testing/scratch_folder.h"

#include <fstream>
#include <iterator>
#include <random>

namespace zav::test {

namespace fs = std::filesystem;

void ScratchFolder::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite, test and a random number: the same test may run in two programs
  // at once (a ctest entry under a file size limit, say).
  folder_ =
      fs::temp_directory_path() / (std::string("zav-") + info->test_suite_name() + "-" +
                                   info->name() + "-" + std::to_string(std::random_device{}()));
  fs::remove_all(folder_);
  fs::create_directories(folder_);
}

void ScratchFolder::TearDown() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void ScratchFolder::Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out) << path;
}

std::string ScratchFolder::Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ScratchFolder::TestData(const std::string& name) {
  return Get(fs::path(ZAV_TEST_DATA_DIR) / name);
}

std::size_t ScratchFolder::Entries() const {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
}

}  // namespace zav::test
