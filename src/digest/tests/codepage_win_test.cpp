// The checked-in table against the system's own conversion, for every UTF-16
// unit: the table was generated from it and must never drift from it.
#include <windows.h>

#include <gtest/gtest.h>

#include "digest/codepage.h"

namespace zav {
namespace {

TEST(AnsiCode, MatchesWideCharToMultiByteForEveryUnit) {
  int mismatches = 0;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const wchar_t wide = static_cast<wchar_t>(u);
    char bytes[4] = {};
    const int n = ::WideCharToMultiByte(932, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
    ASSERT_TRUE(n == 1 || n == 2) << std::hex << u << ": " << n << " bytes";
    const auto octet = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    const int expected = n == 1 ? octet(0) : octet(0) * 256 + octet(1) - 65536;
    const int actual = AnsiCode(static_cast<char16_t>(u));
    if (expected != actual && ++mismatches <= 20) {
      ADD_FAILURE() << "U+" << std::hex << u << ": Windows " << expected << ", table " << actual;
    }
  }
  EXPECT_EQ(0, mismatches);
}

}  // namespace
}  // namespace zav
