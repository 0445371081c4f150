#pragma once
// The golden protected files of tests/data, as tests/data/golden.tsv lists
// them: the one list that the C++ and the Python tests read.

#include <optional>
#include <string>
#include <vector>

namespace zav::test {

struct GoldenFile {
  std::string name;      // NAME.txt protected is NAME.txt.zav
  std::string password;  // UTF-8
  // The code pages whose protecting rule makes exactly these bytes from the
  // password (and from `same`); empty for a file only earlier builds made.
  std::vector<unsigned> protects;
  // Another password of the same key text, such as the form another input
  // method types.
  std::optional<std::string> same;

  std::u16string Password16() const;
  std::optional<std::u16string> Same16() const;
  // Whether this run's protecting rule makes these bytes (CodePage()).
  bool ProtectedHere() const;
  std::string Plain() const;      // NAME.txt
  std::string Protected() const;  // NAME.txt.zav
  // The passwords that open it: the password, and `same`.
  std::vector<std::string> Openers() const;
};

const std::vector<GoldenFile>& GoldenFiles();
const GoldenFile& Golden(const std::string& name);

// The code page this run protects with: ZAV_TEST_CODE_PAGE where the run
// sets it (the Windows suite runs under wine's 932 and 1252), otherwise 932,
// which a system without an ANSI code page takes. A run whose system
// protects with another fails the test that asks.
unsigned CodePage();

}  // namespace zav::test
