// The event pump: every queued event of an asynchronous transform is read
// without waiting and counted into its credits.
#include <gtest/gtest.h>

#include <memory>

#include "fakes/fake_encoder.h"
#include "mfhost/event_pump.h"

namespace quorix::mfhost {
namespace {

TEST(EventPump, CountsCreditsAndTheEndOfADrain) {
  struct Case {
    MediaEventType type;
    EventCredits expected;
  };
  for (const Case &c :
       {Case{METransformNeedInput, {1, 0, 0, 0, 0}}, Case{METransformHaveOutput, {0, 1, 0, 0, 0}},
        Case{METransformDrainComplete, {0, 0, 0, 1, 1}}, Case{METransformMarker, {0, 0, 0, 0, 0}},
        Case{MEUnknown, {0, 0, 0, 0, 0}}}) {
    EventCredits credits;
    count_event(c.type, credits);
    EXPECT_EQ(credits.need_input, c.expected.need_input) << c.type;
    EXPECT_EQ(credits.have_output, c.expected.have_output) << c.type;
    EXPECT_EQ(credits.draining, c.expected.draining) << c.type;
    EXPECT_EQ(credits.drain_complete, c.expected.drain_complete) << c.type;
    EXPECT_EQ(credits.stream_ended, c.expected.stream_ended) << c.type;
  }
}

TEST(EventPump, ReadsEveryQueuedEventAndNeverWaits) {
  auto state = std::make_shared<fakes::FakeEncoderState>();
  state->script.async = true;
  state->script.auto_events = false;
  ComRef<IMFTransform> transform;
  ASSERT_EQ(fakes::make_fake_encoder(state, transform.put()), S_OK);
  ComRef<IMFMediaEventGenerator> generator;
  ASSERT_EQ(transform.query(IID_IMFMediaEventGenerator, generator), S_OK);

  for (MediaEventType type : {METransformNeedInput, METransformHaveOutput, METransformNeedInput,
                              METransformMarker, METransformDrainComplete})
    state->post_event(type);
  EventCredits credits;
  credits.draining = 1;
  pump_events(generator.get(), credits);
  EXPECT_EQ(credits.need_input, 2);
  EXPECT_EQ(credits.have_output, 1);
  EXPECT_EQ(credits.draining, 1u);  // the pump never ends a drain request
  EXPECT_EQ(credits.drain_complete, 1u);
  EXPECT_EQ(credits.stream_ended, 1u);

  pump_events(generator.get(), credits);  // nothing left: returns at once
  EXPECT_EQ(credits.need_input, 2);
  EXPECT_EQ(next_event(generator.get(), MF_EVENT_FLAG_NO_WAIT), std::nullopt);
  state->post_event(METransformHaveOutput);
  EXPECT_EQ(next_event(generator.get(), 0), METransformHaveOutput);
  pump_events(nullptr, credits);
  EXPECT_EQ(credits.have_output, 1);
}

}  // namespace
}  // namespace quorix::mfhost
