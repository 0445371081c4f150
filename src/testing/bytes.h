#pragma once
// Byte comparisons for the GoogleTest programs whose failure says where the
// buffers part (testing/byte_difference.h) instead of printing both whole:
//
//   EXPECT_BYTES_EQ(Golden("ascii.txt.zav"), Get(P("out.zav")));
//
//   Golden("ascii.txt.zav") and Get(P("out.zav")) first differ at offset 17 (0x11):
//     Golden("ascii.txt.zav")  40 bytes  at 9: 6b 20 61 ... [73] 73 61 ...  k a...[s]sa...
//     Get(P("out.zav"))        40 bytes  at 9: 6b 20 61 ... [5a] 73 61 ...  k a...[Z]sa...
//
// Either side is anything ByteView takes: a literal, a string, a vector of
// bytes, a file's content from ScratchFolder::Get.

#include <gtest/gtest.h>

#include "testing/byte_difference.h"

namespace zav::test {

template <typename A, typename B>
::testing::AssertionResult SameBytes(const char* aName, const char* bName, const A& a, const B& b) {
  const std::string difference = ByteDifference(aName, bName, ByteView(a), ByteView(b));
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

template <typename A, typename B>
::testing::AssertionResult OtherBytes(const char* aName, const char* bName, const A& a,
                                      const B& b) {
  const std::string sameness = ByteSameness(aName, bName, ByteView(a), ByteView(b));
  if (sameness.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << sameness;
}

}  // namespace zav::test

#define EXPECT_BYTES_EQ(a, b) EXPECT_PRED_FORMAT2(::zav::test::SameBytes, a, b)
#define ASSERT_BYTES_EQ(a, b) ASSERT_PRED_FORMAT2(::zav::test::SameBytes, a, b)
#define EXPECT_BYTES_NE(a, b) EXPECT_PRED_FORMAT2(::zav::test::OtherBytes, a, b)
