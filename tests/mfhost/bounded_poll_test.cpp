// Bounded polls: true as soon as the condition holds, false once the limit
// has passed on the monotonic clock, whichever way the time between polls is
// spent.
#include <gtest/gtest.h>

#include <chrono>

#include "mfhost/bounded_poll.h"

namespace quorix::mfhost {
namespace {

using std::chrono::milliseconds;

TEST(BoundedPoll, AnswersAsSoonAsTheConditionHolds) {
  for (PollClock::duration spin : {PollClock::duration::max(), PollClock::duration::zero()}) {
    int polls = 0;
    EXPECT_TRUE(poll_until([&] { return ++polls == 3; }, {milliseconds(10'000), spin}));
    EXPECT_EQ(polls, 3);
    polls = 0;
    EXPECT_TRUE(poll_until([&] { return ++polls == 1; }, {PollClock::duration::zero(), spin}));
    EXPECT_EQ(polls, 1);  // polled once even without time to wait
  }
}

TEST(BoundedPoll, GivesUpOnceTheLimitHasPassed) {
  struct Case {
    milliseconds limit;
    milliseconds spin;
  };
  for (const Case &c :
       {Case{milliseconds(5), milliseconds(1)}, Case{milliseconds(3), milliseconds(0)},
        Case{milliseconds(2), milliseconds(100)}}) {
    int polls = 0;
    const PollClock::time_point start = PollClock::now();
    EXPECT_FALSE(poll_until(
        [&] {
          ++polls;
          return false;
        },
        {c.limit, c.spin}));
    EXPECT_GE(PollClock::now() - start, c.limit);
    EXPECT_GT(polls, 1);
  }
}

}  // namespace
}  // namespace quorix::mfhost
