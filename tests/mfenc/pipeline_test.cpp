// The NV12 pipeline through scripted fake encoders: sizes, times, refusals,
// credits, renegotiation, drains and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "encoder_fixture.h"
#include "fakes/fake_encoders.h"
#include "mfenc/encoder_record.h"

namespace quorix::test {
namespace {

using fakes::EncoderKind;
using fakes::fake_packet_bytes;
using fakes::FakeEncoders;
using fakes::FakeEncoderScript;
using fakes::FakeEncoderState;

constexpr char kBackPressure[] = "no METransformNeedInput within the wait budget (back-pressure)";

int count_of(const std::vector<MFT_MESSAGE_TYPE> &messages, MFT_MESSAGE_TYPE message) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

// One fake encoder of a kind, and a handle on it.
struct Rig {
  Rig(FakeEncoderScript script, int width = 64, int height = 48) {
    state = fakes.add(script.async ? EncoderKind::kHardware : EncoderKind::kSoftware, 0, L"fake",
                      script);
    encoder = create_encoder(0, width, height);
    frame.assign(nv12_size(width, height), 0x80);
  }
  int32_t send(int64_t timestamp_us, int32_t clean_point = 0) {
    return quorix_shim_mfenc_send_nv12(
        encoder.get(), frame.data(), static_cast<int32_t>(frame.size()), timestamp_us, clean_point);
  }
  FakeEncoders fakes;
  std::shared_ptr<FakeEncoderState> state;
  Encoder encoder;
  std::vector<uint8_t> frame;
};

FakeEncoderScript sync_script() {
  return {};
}
FakeEncoderScript async_script(bool auto_events) {
  FakeEncoderScript script;
  script.async = true;
  script.auto_events = auto_events;
  return script;
}

struct SizeCase {
  int32_t width, height, size, result;
  const char *text;
};

class Nv12Size : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Nv12Size, TooSmallIsRefusedWithTheNumbers) {
  const SizeCase &c = GetParam();
  Rig rig(sync_script(), c.width, c.height);
  ASSERT_TRUE(rig.encoder);
  std::vector<uint8_t> data(static_cast<size_t>(std::max(c.size, 1)), 0x10);
  EXPECT_EQ(quorix_shim_mfenc_send_nv12(rig.encoder.get(), data.data(), c.size, 0, 0), c.result);
  EXPECT_EQ(last_error(rig.encoder.get()), c.text);
  if (c.result == 0) {
    ASSERT_EQ(rig.state->inputs.size(), 1u);
    EXPECT_EQ(rig.state->inputs[0].bytes.size(), nv12_size(c.width, c.height));
  } else {
    EXPECT_TRUE(rig.state->inputs.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Nv12Size,
    ::testing::Values(
        SizeCase{3, 3, 19, -1, "NV12 frame is 19 B, need 20 for 3x3 (stride 4, 2 chroma rows)"},
        SizeCase{3, 3, 20, 0, ""}, SizeCase{3, 3, 64, 0, ""},
        SizeCase{1280, 720, 1382399, -1,
                 "NV12 frame is 1382399 B, need 1382400 for 1280x720 (stride 1280, 360 chroma "
                 "rows)"},
        SizeCase{1280, 720, 1382400, 0, ""},
        SizeCase{1, 1, 0, -1,
                 "NV12 frame is 0 B, need 4 for 1x1 "
                 "(stride 2, 1 chroma rows)"}));

TEST(Nv12Send, NullArgumentsLeaveTheTextAlone) {
  Rig rig(sync_script(), 3, 3);
  uint8_t small[4] = {};
  EXPECT_EQ(quorix_shim_mfenc_send_nv12(rig.encoder.get(), small, 4, 0, 0), -1);
  std::string text = last_error(rig.encoder.get());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(quorix_shim_mfenc_send_nv12(rig.encoder.get(), nullptr, 20, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_send_nv12(nullptr, small, 4, 0, 0), -1);
  EXPECT_EQ(last_error(rig.encoder.get()), text);
}

struct TimeCase {
  int64_t sent_us;
  int64_t sample_time;
  std::optional<int64_t> output_time;
  int64_t received_us;
};

class Timestamps : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Timestamps, CrossInMicrosecondsAndTruncateOnTheWayOut) {
  const TimeCase &c = GetParam();
  Rig rig(sync_script());
  rig.state->output_time = c.output_time;
  ASSERT_EQ(rig.send(c.sent_us, 1), 0);
  ASSERT_EQ(rig.state->inputs.size(), 1u);
  EXPECT_EQ(rig.state->inputs[0].time, c.sample_time);
  EXPECT_EQ(rig.state->inputs[0].duration, 333333);
  EXPECT_EQ(rig.state->inputs[0].clean_point, 1u);
  Received packet = receive(rig.encoder.get());
  EXPECT_EQ(packet.result, 1);
  EXPECT_EQ(packet.timestamp_us, c.received_us);
  EXPECT_EQ(packet.keyframe, 1u);
  EXPECT_EQ(packet.bytes, fake_packet_bytes(0));
}

INSTANTIATE_TEST_SUITE_P(Table, Timestamps,
                         ::testing::Values(TimeCase{1000000, 10000000, std::nullopt, 1000000},
                                           TimeCase{0, 0, 10000009, 1000000},
                                           TimeCase{0, 0, -15, -1},
                                           TimeCase{-7, -70, std::nullopt, -7},
                                           TimeCase{INT64_MAX, INT64_MAX, 0, 0}));

TEST(Nv12Send, SampleWithoutTimeGivesZeroAndNoCleanPointGivesNoKeyframe) {
  Rig rig(sync_script());
  rig.state->output_without_time = true;
  ASSERT_EQ(rig.send(5000, 0), 0);
  EXPECT_EQ(rig.state->inputs[0].clean_point, 0u);
  Received packet = receive(rig.encoder.get());
  EXPECT_EQ(packet.result, 1);
  EXPECT_EQ(packet.timestamp_us, 0);
  EXPECT_EQ(packet.keyframe, 0u);
}

TEST(Nv12Send, RefusalsAndFailuresOfProcessInput) {
  Rig rig(sync_script());
  rig.state->not_accepting = 1;
  EXPECT_EQ(rig.send(0), 1);
  EXPECT_EQ(last_error(rig.encoder.get()), "ProcessInput(NV12)=MF_E_NOTACCEPTING (back-pressure)");
  EXPECT_EQ(rig.send(0), 0);
  EXPECT_EQ(last_error(rig.encoder.get()), "");
  rig.state->process_input_result = E_FAIL;
  EXPECT_EQ(rig.send(0), -1);
  EXPECT_EQ(last_error(rig.encoder.get()), "ProcessInput(NV12)=0x80004005");
  EXPECT_EQ(rig.state->inputs.size(), 1u);
}

TEST(AsyncCredits, PendingOutputRefusesInputAtOnceUntilTaken) {
  Rig rig(async_script(false));
  ASSERT_TRUE(rig.encoder);
  rig.state->post_event(METransformHaveOutput);
  EXPECT_EQ(rig.send(0), 1);
  EXPECT_EQ(last_error(rig.encoder.get()), kBackPressure);
  EXPECT_EQ(receive(rig.encoder.get()).result, 0);  // credit used, nothing encoded yet
  rig.state->post_event(METransformNeedInput);
  EXPECT_EQ(rig.send(0), 0);
  EXPECT_EQ(receive(rig.encoder.get()).result, 0);  // no have-output credit yet
  rig.state->post_event(METransformHaveOutput);
  EXPECT_EQ(receive(rig.encoder.get()).result, 1);
}

TEST(AsyncCredits, NoEventWithinTheBudgetIsBackPressure) {
  Rig rig(async_script(false));
  EXPECT_EQ(rig.send(0), 1);
  EXPECT_EQ(last_error(rig.encoder.get()), kBackPressure);
  EXPECT_TRUE(rig.state->inputs.empty());
}

// Events arrive in any order; every one counts exactly once.
struct CreditCase {
  std::vector<MediaEventType> events;
  int sends;  // sends accepted with these events
  int packets;
};

class CreditOrder : public ::testing::TestWithParam<CreditCase> {};

TEST_P(CreditOrder, EachEventIsOneCredit) {
  const CreditCase &c = GetParam();
  Rig rig(async_script(false));
  for (MediaEventType event : c.events) rig.state->post_event(event);
  int accepted = 0;
  for (int i = 0; i < 4; ++i) {
    int32_t result = rig.send(i);
    if (result != 0) break;
    ++accepted;
  }
  EXPECT_EQ(accepted, c.sends);
  int packets = 0;
  for (int i = 0; i < 5; ++i) packets += receive(rig.encoder.get()).result == 1 ? 1 : 0;
  EXPECT_EQ(packets, c.packets);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreditOrder,
    ::testing::Values(
        CreditCase{{METransformNeedInput, METransformNeedInput}, 2, 0},
        CreditCase{{METransformNeedInput, METransformHaveOutput, METransformNeedInput}, 2, 1},
        CreditCase{{METransformHaveOutput, METransformNeedInput, METransformHaveOutput}, 1, 1},
        CreditCase{{METransformHaveOutput}, 0, 0},
        CreditCase{
            {METransformNeedInput, 9999, METransformNeedInput, METransformNeedInput}, 3, 0}));

TEST(Receive, NullPacketFailsAndAValidOneIsAlwaysZeroed) {
  Rig rig(sync_script());
  EXPECT_EQ(quorix_shim_mfenc_receive(rig.encoder.get(), nullptr), -1);
  EncoderPacket packet;
  std::memset(&packet, 0xAB, sizeof packet);
  EXPECT_EQ(quorix_shim_mfenc_receive(rig.encoder.get(), &packet), 0);
  EXPECT_EQ(packet.data, nullptr);
  EXPECT_EQ(packet.size, 0u);
  EXPECT_EQ(packet.keyframe, 0u);
  EXPECT_EQ(packet.timestamp_us, 0);
  std::memset(&packet, 0xAB, sizeof packet);
  EXPECT_EQ(quorix_shim_mfenc_receive(nullptr, &packet), -1);
}

struct OutputSampleCase {
  bool provides;
  DWORD buffer_size;
  bool events;
  int32_t result;
  DWORD supplied_capacity;  // 0 when the encoder brings its own sample
};

class OutputSamples : public ::testing::TestWithParam<OutputSampleCase> {};

TEST_P(OutputSamples, OwnOrSuppliedSampleAndEventCollection) {
  const OutputSampleCase &c = GetParam();
  FakeEncoderScript script;
  script.provides_samples = c.provides;
  script.output_buffer_size = c.buffer_size;
  script.return_event_collection = c.events;
  Rig rig(script);
  ASSERT_EQ(rig.send(0), 0);
  Received packet = receive(rig.encoder.get());
  EXPECT_EQ(packet.result, c.result);
  if (c.result == 1) {
    EXPECT_EQ(packet.bytes, fake_packet_bytes(0));
  }
  EXPECT_EQ(rig.state->supplied_buffer_capacity, c.supplied_capacity);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputSamples,
                         // 64x48: 64 * 48 * 3 / 2 + 4096 bytes when the encoder names no size.
                         ::testing::Values(OutputSampleCase{true, 0, false, 1, 0},
                                           OutputSampleCase{true, 0, true, 1, 0},
                                           OutputSampleCase{false, 0, true, 1, 8704},
                                           OutputSampleCase{false, 64, false, 1, 64},
                                           OutputSampleCase{false, 4, false, 0, 4}));

std::vector<uint8_t> header(uint8_t fill, size_t size) {
  return std::vector<uint8_t>(size, fill);
}

struct RenegotiationCase {
  std::vector<fakes::FakeOutputType> offers;
  std::vector<uint8_t> extradata;  // expected afterwards
  const char *text;
};

class Renegotiation : public ::testing::TestWithParam<RenegotiationCase> {};

TEST_P(Renegotiation, TakesTheFirstAcceptedTypeAndItsHeader) {
  const RenegotiationCase &c = GetParam();
  FakeEncoderScript script;
  script.sequence_header = header(0x11, 8);
  script.available_output_types = c.offers;
  Rig rig(script);
  rig.state->stream_changes = 1;
  EXPECT_EQ(receive(rig.encoder.get()).result, 2);
  EXPECT_EQ(last_error(rig.encoder.get()), c.text);
  std::vector<uint8_t> extradata(300);
  int32_t length = quorix_shim_mfenc_get_extradata(rig.encoder.get(), extradata.data(), 300);
  extradata.resize(static_cast<size_t>(std::max(length, 0)));
  EXPECT_EQ(extradata, c.extradata);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Renegotiation,
    ::testing::Values(
        RenegotiationCase{
            {{header(0x22, 10), false}, {header(0x33, 20), true}}, header(0x33, 20), ""},
        RenegotiationCase{{{header(0x44, 300), true}}, header(0x11, 8), ""},
        RenegotiationCase{{{{}, true}}, header(0x11, 8), ""},
        RenegotiationCase{{{header(0x55, 256), true}}, header(0x55, 256), ""},
        RenegotiationCase{{},
                          header(0x11, 8),
                          "MF_E_TRANSFORM_STREAM_CHANGE and the MFT accepted none of its own "
                          "available output types"},
        RenegotiationCase{{{header(0x22, 4), false}},
                          header(0x11, 8),
                          "MF_E_TRANSFORM_STREAM_CHANGE and the MFT accepted none of its own "
                          "available output types"}));

TEST(Renegotiation, AFifthChangeWithoutAPacketIsReportedUntilAPacketArrives) {
  FakeEncoderScript script;
  script.available_output_types = {{header(0x22, 4), true}};
  Rig rig(script);
  ASSERT_EQ(rig.send(0), 0);
  rig.state->stream_changes = -1;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(receive(rig.encoder.get()).result, 2) << i;
  const std::string text =
      "MFT keeps signalling MF_E_TRANSFORM_STREAM_CHANGE after 4 output-type renegotiations";
  EXPECT_EQ(receive(rig.encoder.get()).result, 0);
  EXPECT_EQ(last_error(rig.encoder.get()), text);
  EXPECT_EQ(receive(rig.encoder.get()).result, 0);
  EXPECT_EQ(rig.state->set_output_type_calls, 1 + 4);
  rig.state->stream_changes = 0;
  EXPECT_EQ(receive(rig.encoder.get()).result, 1);  // a packet resets the count
  EXPECT_EQ(rig.encoder->core.stream_change_count, 0);
  rig.state->stream_changes = 1;
  EXPECT_EQ(receive(rig.encoder.get()).result, 2);
}

TEST(Drain, SynchronousDrainIsDoneAtOnceAndReceiveEmptiesIt) {
  Rig rig(sync_script());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.send(i * 1000), 0);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 1);  // nothing asked yet
  EXPECT_EQ(quorix_shim_mfenc_drain(rig.encoder.get()), 0);
  EXPECT_EQ(quorix_shim_mfenc_drain(rig.encoder.get()), 0);  // already drained: nothing sent
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_COMMAND_DRAIN), 1);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 1);
  for (int i = 0; i < 3; ++i) {
    Received packet = receive(rig.encoder.get());
    EXPECT_EQ(packet.result, 1);
    EXPECT_EQ(packet.timestamp_us, i * 1000);
  }
  EXPECT_EQ(receive(rig.encoder.get()).result, 0);
  // A send after the drain restarts the stream once.
  EXPECT_EQ(rig.send(5000), 0);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
  EXPECT_EQ(rig.send(6000), 0);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
  EXPECT_EQ(receive(rig.encoder.get()).timestamp_us, 5000);
}

TEST(Drain, AsynchronousDrainEndsWithDrainCompleteAndTheLastPacket) {
  Rig rig(async_script(true));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(rig.send(i), 0);
  EXPECT_EQ(quorix_shim_mfenc_drain(rig.encoder.get()), 0);
  EXPECT_EQ(rig.encoder->core.credits.draining, 1u);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 0);
  EXPECT_EQ(receive(rig.encoder.get()).result, 1);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 0);
  EXPECT_EQ(receive(rig.encoder.get()).result, 1);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 1);
  EXPECT_EQ(quorix_shim_mfenc_drain(rig.encoder.get()), 0);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_COMMAND_DRAIN), 1);
  // The next stream starts on the same encoder.
  EXPECT_EQ(rig.send(100), 0);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
  EXPECT_EQ(receive(rig.encoder.get()).timestamp_us, 100);
}

TEST(Drain, RestartDropsOldInputCreditsAndKeepsOutputCredits) {
  Rig rig(async_script(false));
  rig.state->post_event(METransformNeedInput);
  rig.state->post_event(METransformNeedInput);
  ASSERT_EQ(rig.send(0), 0);  // one need-input credit left
  EXPECT_EQ(quorix_shim_mfenc_drain(rig.encoder.get()), 0);
  rig.state->post_event(METransformDrainComplete);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 1);
  EXPECT_EQ(rig.send(1), 1);  // the old credit is gone
  EXPECT_EQ(last_error(rig.encoder.get()), kBackPressure);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
  rig.state->post_event(METransformNeedInput);
  EXPECT_EQ(rig.send(1), 0);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
}

TEST(Drain, UnaskedDrainCompleteAlsoEndsTheStream) {
  Rig rig(async_script(false));
  rig.state->post_event(METransformDrainComplete);
  EXPECT_EQ(receive(rig.encoder.get()).result, 0);  // the pump sees it
  EXPECT_EQ(rig.encoder->core.credits.stream_ended, 1u);
  rig.state->post_event(METransformNeedInput);
  EXPECT_EQ(rig.send(0), 1);  // the restart drops the credit that came before it
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
  rig.state->post_event(METransformNeedInput);
  EXPECT_EQ(rig.send(0), 0);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
}

struct FaultCase {
  int32_t mode;
  int32_t result;
  uint32_t stored;
};

class FaultModes : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultModes, OnlyZeroToTwoAreTaken) {
  const FaultCase &c = GetParam();
  Rig rig(sync_script());
  ASSERT_EQ(quorix_shim_mfenc_set_fault(rig.encoder.get(), 1), 0);
  EXPECT_EQ(quorix_shim_mfenc_set_fault(rig.encoder.get(), c.mode), c.result);
  EXPECT_EQ(static_cast<uint32_t>(rig.encoder->core.fault_mode), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, FaultModes,
                         ::testing::Values(FaultCase{0, 0, 0}, FaultCase{1, 0, 1},
                                           FaultCase{2, 0, 2}, FaultCase{3, -1, 1},
                                           FaultCase{-1, -1, 1}, FaultCase{INT32_MIN, -1, 1}));

TEST(FaultModes, ModeTwoHidesPacketsAndFinishesDrainsModeOneNeverFinishes) {
  for (bool async : {false, true}) {
    Rig rig(async ? async_script(true) : sync_script());
    ASSERT_EQ(rig.send(0), 0);
    ASSERT_EQ(quorix_shim_mfenc_drain(rig.encoder.get()), 0);
    ASSERT_EQ(quorix_shim_mfenc_set_fault(rig.encoder.get(), 1), 0);
    EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 0);
    ASSERT_EQ(quorix_shim_mfenc_set_fault(rig.encoder.get(), 2), 0);
    EXPECT_EQ(receive(rig.encoder.get()).result, 0);
    EXPECT_EQ(quorix_shim_mfenc_drain_state(rig.encoder.get()), 1);
    EXPECT_EQ(rig.state->held_samples, 1);
    ASSERT_EQ(quorix_shim_mfenc_set_fault(rig.encoder.get(), 0), 0);
    EXPECT_EQ(receive(rig.encoder.get()).result, 1);
  }
}

TEST(LastError, CopiesAtMostTheCapacityWithoutANul) {
  Rig rig(sync_script(), 3, 3);
  char buffer[16];
  EXPECT_EQ(quorix_shim_mfenc_last_import_error(rig.encoder.get(), buffer, 16), 0);
  uint8_t small[1] = {};
  ASSERT_EQ(quorix_shim_mfenc_send_nv12(rig.encoder.get(), small, 1, 0, 0), -1);
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(quorix_shim_mfenc_last_import_error(rig.encoder.get(), buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 6), "NV12 Z");
  EXPECT_EQ(quorix_shim_mfenc_last_import_error(rig.encoder.get(), buffer, 0), 0);
  EXPECT_EQ(quorix_shim_mfenc_last_import_error(rig.encoder.get(), nullptr, 5), 0);
  EXPECT_EQ(quorix_shim_mfenc_last_import_error(nullptr, buffer, 5), 0);
}

TEST(NullHandles, EveryExportAnswersItsFailureValue) {
  EncoderPacket packet;
  char text[8];
  uint8_t bytes[8];
  EXPECT_EQ(quorix_shim_mfenc_destroy(nullptr), 0);
  EXPECT_EQ(quorix_shim_mfenc_is_hardware(nullptr), 0);
  EXPECT_EQ(quorix_shim_mfenc_has_d3d11(nullptr), 0);
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(nullptr, text, 8), 0);
  EXPECT_EQ(quorix_shim_mfenc_send_nv12(nullptr, bytes, 8, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_receive(nullptr, &packet), -1);
  EXPECT_EQ(quorix_shim_mfenc_drain(nullptr), -1);
  EXPECT_EQ(quorix_shim_mfenc_drain_state(nullptr), -1);
  EXPECT_EQ(quorix_shim_mfenc_get_extradata(nullptr, bytes, 8), -1);
  EXPECT_EQ(quorix_shim_mfenc_set_fault(nullptr, 0), -1);
  quorix_shim_mfenc_free(nullptr);
}

}  // namespace
}  // namespace quorix::test
