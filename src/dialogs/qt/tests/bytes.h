#pragma once
// A byte comparison for the Qt tests whose failure says where the buffers
// part: the sizes, the first differing offset and the bytes around it
// (testing/byte_difference.h), where QCOMPARE shows the start of each and
// QVERIFY(a == b) nothing at all. Either side is anything test::ByteView
// takes, QByteArray and std::string included.

#include <QTest>
#include <string>

#include "testing/byte_difference.h"

// Fails as QVERIFY does (returning from the test function), with the
// difference as the message.
#define ZAV_COMPARE_BYTES(a, b)                                                                  \
  do {                                                                                           \
    std::string zavDifference =                                                                  \
        ::zav::test::ByteDifference(#a, #b, ::zav::test::ByteView(a), ::zav::test::ByteView(b)); \
    if (!zavDifference.empty()) {                                                                \
      zavDifference.pop_back(); /* its last line break: Qt ends the line */                      \
      QTest::qFail(zavDifference.c_str(), __FILE__, __LINE__);                                   \
      return;                                                                                    \
    }                                                                                            \
  } while (false)
