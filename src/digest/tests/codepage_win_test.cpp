// The checked-in tables against the system's own conversion, for every UTF-16
// unit: they were generated from it and must never drift from it.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "digest/codepage.h"
#include "platform/code_page.h"
#include "testing/golden.h"

namespace zav {
namespace {

// What Windows writes for one unit in `codePage`: its code, or nothing when
// it writes the default character.
std::optional<int> Converted(UINT codePage, unsigned unit) {
  const wchar_t wide = static_cast<wchar_t>(unit);
  char bytes[4] = {};
  BOOL usedDefault = FALSE;
  const int n =
      ::WideCharToMultiByte(codePage, 0, &wide, 1, bytes, sizeof bytes, nullptr, &usedDefault);
  EXPECT_TRUE(n == 1 || n == 2) << std::hex << unit << ": " << n << " bytes";
  if (usedDefault) return std::nullopt;
  const auto octet = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  return n == 1 ? octet(0) : octet(0) * 256 + octet(1) - 65536;
}

int Mismatches(const char* what, const std::function<std::optional<int>(unsigned)>& expected,
               const std::function<std::optional<int>(unsigned)>& actual) {
  int mismatches = 0;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const std::optional<int> e = expected(u), a = actual(u);
    if (e != a && ++mismatches <= 20) {
      ADD_FAILURE() << what << " U+" << std::hex << u << ": Windows " << e.value_or(-99999)
                    << ", ours " << a.value_or(-99999) << " (-99999: no code)";
    }
  }
  return mismatches;
}

std::optional<int> AsInt(std::optional<std::int16_t> code) {
  if (!code) return std::nullopt;
  return *code;
}

TEST(CodePageTables, MatchWideCharToMultiByteForEveryUnit) {
  EXPECT_EQ(0, Mismatches(
                   "932", [](unsigned u) { return Converted(932, u); },
                   [](unsigned u) { return AsInt(Cp932Code(static_cast<char16_t>(u))); }));
  EXPECT_EQ(0, Mismatches(
                   "1252", [](unsigned u) { return Converted(1252, u); },
                   [](unsigned u) { return AsInt(Cp1252Code(static_cast<char16_t>(u))); }));
}

// The platform's conversion in the system's code page, which this run
// declares (932, or 1252 in the suite's second run), against its table.
TEST(CodePageTables, TheSystemsConversionIsItsTable) {
  const unsigned page = test::CodePage();
  ASSERT_EQ(page, platform::AnsiCodePage());
  const auto table = page == 932 ? &Cp932Code : &Cp1252Code;
  EXPECT_EQ(
      0, Mismatches(
             "system", [&](unsigned u) { return AsInt(table(static_cast<char16_t>(u))); },
             [](unsigned u) { return AsInt(platform::SystemAnsiCode(static_cast<char16_t>(u))); }));
}

}  // namespace
}  // namespace zav
