#pragma once
// A fixture that gives each test a fresh folder of its own under the
// system's temporary folder, removed again afterwards.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace zav::test {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& folder() const { return folder_; }
  // Files in and out, byte for byte.
  static void Put(const std::filesystem::path& path, const std::string& bytes);
  static std::string Get(const std::filesystem::path& path);
  // A file of the test data folder (tests/data).
  static std::string TestData(const std::string& name);
  // How many entries the folder holds.
  std::size_t Entries() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace zav::test
