// Counted Media Foundation start-ups: each success is matched by exactly one
// shut-down, a thread in a single-threaded apartment starts nothing, and
// concurrent users lose no count.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mfhost/media_foundation_start.h"
#include "mfhost/startup_count.h"
#include "platform/com.h"
#include "platform/emu/testing/test_hooks.h"
#include "platform/mf.h"

namespace quorix::mfhost {
namespace {

long platform_startups() {
  return platform::emu::test::mf_startup_count();
}

TEST(StartupCount, EveryStartIsGivenBackOnceAndNoMore) {
  StartupCount count;
  long before = platform_startups();
  ASSERT_TRUE(count.start());
  ASSERT_TRUE(count.start());
  EXPECT_EQ(count.held(), 2);
  EXPECT_EQ(platform_startups(), before + 2);
  count.stop();
  count.stop();
  EXPECT_EQ(count.held(), 0);
  EXPECT_EQ(platform_startups(), before);

  // With nothing held, a stop leaves someone else's start-up alone.
  ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
  count.stop();
  EXPECT_EQ(platform_startups(), before + 1);
  MFShutdown();
}

TEST(StartupCount, HoldGivesItsStartBackAtTheEndOfTheScope) {
  StartupCount count;
  {
    StartupHold hold(count);
    EXPECT_TRUE(hold.started());
    EXPECT_EQ(count.held(), 1);
  }
  EXPECT_EQ(count.held(), 0);
}

TEST(StartupCount, SingleThreadedApartmentStartsNothing) {
  StartupCount count;
  long before = platform_startups();
  std::thread([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    EXPECT_FALSE(join_multithreaded_apartment());
    EXPECT_EQ(start_media_foundation(), StartOutcome::kSingleThreadedApartment);
    EXPECT_FALSE(count.start());
    StartupHold hold(count);
    EXPECT_FALSE(hold.started());
  }).join();
  EXPECT_EQ(count.held(), 0);
  EXPECT_EQ(platform_startups(), before);
}

TEST(StartupCount, ThreadsStartingAndStoppingTogetherLoseNoCount) {
  StartupCount count;
  long before = platform_startups();
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (!count.start()) ADD_FAILURE();
        count.stop();
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(count.held(), 0);
  EXPECT_EQ(platform_startups(), before);
}

}  // namespace
}  // namespace quorix::mfhost
