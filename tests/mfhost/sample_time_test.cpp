// Microseconds to 100-ns units and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mfhost/sample_time.h"

namespace quorix::mfhost {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SampleTime, MicrosecondsTimesTenHeldAtTheEnds) {
  struct Case {
    int64_t us, expected;
  };
  for (const Case &c : {Case{0, 0}, Case{33367, 333670}, Case{-15, -150}, Case{kMax / 10, kMax - 7},
                        Case{kMax / 10 + 1, kMax}, Case{kMin / 10 - 1, kMin}}) {
    EXPECT_EQ(to_sample_time(c.us), c.expected) << c.us;
  }
}

TEST(SampleTime, HundredNanosecondsDividedByTenTowardZero) {
  struct Case {
    int64_t time, expected;
  };
  for (const Case &c : {Case{333679, 33367}, Case{10000009, 1000000}, Case{15, 1}, Case{-15, -1},
                        Case{-9, 0}, Case{kMin, kMin / 10}}) {
    EXPECT_EQ(to_timestamp_us(c.time), c.expected) << c.time;
  }
}

}  // namespace
}  // namespace quorix::mfhost
