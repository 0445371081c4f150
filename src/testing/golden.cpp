/*
 * Reads the golden list once, on first use, and serves its entries and their files' bytes to the
 * tests. Load turns each row of four tab-separated fields into a GoldenFile; GoldenFiles keeps the
 * result for the whole run, and Golden searches it by name. Unreadable files and bad rows are
 * reported as gtest failures, not thrown, so the caller goes on. CodePage settles which protecting
 * rule the run is held to, and ProtectedHere looks it up in an entry.
 */
#include "testing/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "digest/codepage.h"
#include "digest/key_rules.h"

namespace zav::test {
namespace {

std::string Read(const std::string& name) {
  std::ifstream in(std::string(ZAV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<GoldenFile> Load() {
  std::istringstream in(Read("golden.tsv"));
  std::vector<GoldenFile> files;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    // getline yields no field after a trailing tab, so an empty last column has to be written as
    // "-"; otherwise the row counts as three fields.
    if (fields.size() != 4) {
      ADD_FAILURE() << "golden.tsv: not four fields: " << line;
      continue;
    }
    GoldenFile file{fields[0], fields[1], {}, std::nullopt};
    if (fields[2] != "-") {
      std::istringstream pages(fields[2]);
      // Page numbers are parted by blanks: "932 1252" gives {932, 1252}. Reading stops at the
      // first thing that is no number.
      for (unsigned page = 0; pages >> page;) file.protects.push_back(page);
    }
    if (fields[3] != "-") file.same = fields[3];
    files.push_back(std::move(file));
  }
  EXPECT_FALSE(files.empty()) << "golden.tsv has no files";
  return files;
}

}  // namespace

std::u16string GoldenFile::Password16() const {
  return Utf8ToUtf16(password);
}

std::optional<std::u16string> GoldenFile::Same16() const {
  if (!same) return std::nullopt;
  return Utf8ToUtf16(*same);
}

bool GoldenFile::ProtectedHere() const {
  const unsigned page = CodePage();
  return std::find(protects.begin(), protects.end(), page) != protects.end();
}

std::string GoldenFile::Plain() const {
  return Read(name + ".txt");
}

std::string GoldenFile::Protected() const {
  return Read(name + ".txt.zav");
}

std::vector<std::string> GoldenFile::Openers() const {
  std::vector<std::string> openers{password};
  if (same) openers.push_back(*same);
  return openers;
}

const std::vector<GoldenFile>& GoldenFiles() {
  static const std::vector<GoldenFile> files = Load();
  return files;
}

const GoldenFile& Golden(const std::string& name) {
  for (const GoldenFile& file : GoldenFiles()) {
    if (file.name == name) return file;
  }
  ADD_FAILURE() << "no golden file " << name;
  return GoldenFiles().front();
}

unsigned CodePage() {
  const char* declared = std::getenv("ZAV_TEST_CODE_PAGE");
  // An empty variable counts as unset.
  const unsigned page =
      declared && *declared ? static_cast<unsigned>(std::strtoul(declared, nullptr, 10)) : 932;
  EXPECT_EQ(page, keys::ProtectingCodePage(keys::ThisSystem().codePage))
      << "this run's system protects under another code page than the run declares";
  return page;
}

}  // namespace zav::test
