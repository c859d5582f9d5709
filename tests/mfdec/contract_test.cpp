// The decoder shim's contract through scripted fake decoders, for the paths
// real decoders cannot be made to take on demand: creation failures, the
// two searches, deferred output types, display areas, system-memory
// pictures, refusals, failing input and event waits, time conversion; and
// every diagnostic line, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "decoder_fixture.h"
#include "fakes/fake_decoders.h"
#include "platform/emu/testing/test_hooks.h"

namespace quorix::test {
namespace {

using fakes::DecoderKind;
using fakes::FakeDecoders;
using fakes::FakeDecoderScript;
using fakes::FakeDecoderState;
using fakes::FakeOutputOffer;
using fakes::video_area_blob;

// The debug switch is read once per process: on from the start here, so
// every line can be checked.
[[maybe_unused]] const bool debug_on = [] { return setenv("MFDEC_DEBUG", "1", 1) == 0; }();

int count_of(const std::vector<MFT_MESSAGE_TYPE> &messages, MFT_MESSAGE_TYPE message) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Standard error of a scope.
class Stderr {
 public:
  Stderr() { testing::internal::CaptureStderr(); }
  std::string text() {
    if (!taken_) text_ = testing::internal::GetCapturedStderr();
    taken_ = true;
    return text_;
  }
  ~Stderr() { text(); }

 private:
  bool taken_ = false;
  std::string text_;
};

FakeOutputOffer nv12_offer(UINT32 width = 64, UINT32 height = 48) {
  FakeOutputOffer offer;
  offer.width = width;
  offer.height = height;
  return offer;
}

FakeDecoderScript script(bool async, std::vector<FakeOutputOffer> offers = {nv12_offer()}) {
  FakeDecoderScript s;
  s.async = async;
  s.output_types = std::move(offers);
  return s;
}

// One fake decoder of a kind, and a handle on it.
struct Rig {
  explicit Rig(FakeDecoderScript s, int32_t width = 64, int32_t height = 48) {
    state = fakes.add(s.async ? DecoderKind::kHardware : DecoderKind::kSoftware, 0, s);
    decoder = create_decoder(0, width, height);
  }
  int32_t send(int64_t timestamp_us = 0, int32_t keyframe = 0) {
    const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88};
    return quorix_shim_mfdec_send(decoder.get(), unit, sizeof unit, timestamp_us, keyframe);
  }
  // Receives one frame and gives it back; the result, with the record.
  int32_t receive(DecodedVideoFrame &frame) {
    frame = {};
    const int32_t result = quorix_shim_mfdec_receive(decoder.get(), &frame);
    quorix_shim_mfdec_release_frame(nullptr, frame.shared_handle, frame.texture);
    return result;
  }
  FakeDecoders fakes;
  std::shared_ptr<FakeDecoderState> state;
  Decoder decoder;
};

// ---- creation ------------------------------------------------------------------

TEST(Create, TheWholeWayWritesEveryProgressLine) {
  FakeDecoders fakes;
  fakes.add(DecoderKind::kHardware, 0, script(true));
  Stderr err;
  Decoder decoder = create_decoder(0, 64, 48);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(err.text(),
            "[mfdec] create codec=0 64x48: startup ok\n"
            "[mfdec] create: device ok\n"
            "[mfdec] create: dxgi manager ok\n"
            "[mfdec] enum codec=0 hw_only=1 -> 1 MFTs\n"
            "[mfdec] activating MFT 0...\n"
            "[mfdec] activate 0 hr=0x00000000\n"
            "[mfdec] create: mft ok (async=1), binding d3d manager...\n"
            "[mfdec] create: d3d manager bound, setting input type...\n"
            "[mfdec] create: input type ok\n"
            "[mfdec] create: output type ok\n"
            "[mfdec] streaming notifications sent\n"
            "[mfdec] create: session ready\n");
}

struct FailureCase {
  const char *name;
  int32_t codec;
  std::string message;  // what is written ("" for nothing but debug lines)
};

class CreateFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CreateFails, WithItsMessageAndNothingLeftBehind) {
  const FailureCase &c = GetParam();
  FakeDecoders fakes;
  std::unique_ptr<platform::emu::test::ScopedDeviceCreationFailure> no_device;
  const std::string name = c.name;
  if (name == "InputTypeRefused") {
    FakeDecoderScript s = script(false);
    s.reject_input_type = true;
    fakes.add(DecoderKind::kSoftware, 0, s);
  } else if (name == "AsyncWithoutEvents") {
    FakeDecoderScript s = script(true);
    s.event_generator = false;
    fakes.add(DecoderKind::kHardware, 0, s);
  } else if (name == "NoDevice") {
    no_device = std::make_unique<platform::emu::test::ScopedDeviceCreationFailure>();
  }
  const long started = platform::emu::test::mf_startup_count();
  Stderr err;
  EXPECT_FALSE(create_decoder(c.codec, 64, 48));
  if (!c.message.empty()) {
    EXPECT_TRUE(contains(err.text(), c.message)) << err.text();
  }
  EXPECT_EQ(platform::emu::test::mf_startup_count(), started);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreateFails,
    ::testing::Values(
        FailureCase{"NoDecoder", 2, "[mfdec] no decoder MFT for codec 2\n"},
        FailureCase{"NoDevice", 0, "[mfdec] D3D11CreateDevice failed hr=0x887A0004\n"},
        FailureCase{"InputTypeRefused", 0, "[mfdec] SetInputType failed hr=0xC00D36B4\n"},
        FailureCase{"AsyncWithoutEvents", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Create, OnASingleThreadedApartmentFailsBeforeStartingAnything) {
  const long started = platform::emu::test::mf_startup_count();
  std::string written;
  bool created = true;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testing::internal::CaptureStderr();
    VideoDecoderShim *decoder = quorix_shim_mfdec_create(nullptr, 0, nullptr, nullptr, 64, 48);
    written = testing::internal::GetCapturedStderr();
    created = decoder != nullptr;
    quorix_shim_mfdec_destroy(decoder);
  }).join();
  EXPECT_FALSE(created);
  EXPECT_EQ(
      written,
      "[mfdec] thread is STA \xE2\x80\x94 MF decode needs MTA (worker thread). create failed.\n");
  EXPECT_EQ(platform::emu::test::mf_startup_count(), started);
}

// The hardware entries fail to activate: the second search, over software
// and local transforms, gives the transform.
TEST(Create, HardwareThatWillNotActivateFallsToTheSecondSearch) {
  FakeDecoders fakes;
  fakes.add_failing(DecoderKind::kHardware, 0);
  fakes.add_failing(DecoderKind::kHardware, 0);
  auto state = fakes.add(DecoderKind::kSoftware, 0, script(false));
  Stderr err;
  Decoder decoder = create_decoder(0, 64, 48);
  ASSERT_TRUE(decoder);
  EXPECT_TRUE(contains(err.text(),
                       "[mfdec] enum codec=0 hw_only=1 -> 2 MFTs\n"
                       "[mfdec] activating MFT 0...\n"
                       "[mfdec] activate 0 hr=0x80004005\n"
                       "[mfdec] activating MFT 1...\n"
                       "[mfdec] activate 1 hr=0x80004005\n"
                       "[mfdec] enum codec=0 hw_only=0 -> 1 MFTs\n"
                       "[mfdec] activating MFT 0...\n"
                       "[mfdec] activate 0 hr=0x00000000\n"
                       "[mfdec] create: mft ok (async=0)"))
      << err.text();
  EXPECT_EQ(state->activations, 1);
}

// Codec values: 1 is HEVC, every other value H.264; the input type carries
// the frame size only when both sides are known.
TEST(Create, CodecValuesAndTheInputType) {
  struct Case {
    int32_t codec, width, height;
    int listed_codec;  // the fake's codec
    std::optional<UINT64> frame_size;
  };
  const Case cases[] = {{2, 64, 48, 0, (UINT64{64} << 32) | 48},
                        {-1, 0, 48, 0, std::nullopt},
                        {1, 64, 0, 1, std::nullopt}};
  for (const Case &c : cases) {
    FakeDecoders fakes;
    auto state = fakes.add(DecoderKind::kSoftware, c.listed_codec, script(false));
    Stderr err;
    Decoder decoder = create_decoder(c.codec, c.width, c.height);
    ASSERT_TRUE(decoder) << c.codec;
    EXPECT_EQ(state->input_frame_size, c.frame_size);
    EXPECT_EQ(state->input_interlace_mode, 7u);
  }
}

// No output type before the stream is seen: create succeeds; a synchronous
// decoder is told to stream only once a type is taken.
TEST(Create, DeferredOutputType) {
  for (bool async : {false, true}) {
    FakeDecoders fakes;
    auto state =
        fakes.add(async ? DecoderKind::kHardware : DecoderKind::kSoftware, 0, script(async, {}));
    Stderr err;
    Decoder decoder = create_decoder(0, 0, 0);
    ASSERT_TRUE(decoder);
    const std::string text = err.text();
    EXPECT_TRUE(contains(text, "[mfdec] create: output type deferred\n"));
    EXPECT_EQ(contains(text, "[mfdec] create: streaming notifications deferred\n"), !async);
    EXPECT_EQ(count_of(state->messages, MFT_MESSAGE_NOTIFY_BEGIN_STREAMING), async ? 1 : 0);
  }
}

// The real decoders take the deferred path too when the size is unknown;
// the synchronous one starts streaming at the first stream change.
TEST(Create, DeferredOnTheRealDecoders) {
  const TestStream &stream = test_stream({"h264_tiny", 0, 64, 48, 2});
  for (bool software : {false, true}) {
    std::unique_ptr<platform::emu::test::ScopedHiddenBuiltins> hidden;
    if (software)
      hidden = std::make_unique<platform::emu::test::ScopedHiddenBuiltins>(
          platform::emu::test::is_hardware);
    Stderr err;
    Decoder decoder = create_decoder(0, 0, 0);
    ASSERT_TRUE(decoder);
    std::vector<SeenFrame> seen = decode_plainly(decoder.get(), stream.units);
    expect_same_pictures(seen, stream);
    const std::string text = err.text();
    EXPECT_TRUE(contains(text, "[mfdec] create: output type deferred\n"));
    EXPECT_TRUE(contains(text, "[mfdec] drain: STREAM_CHANGE, configure_output=0\n"));
    EXPECT_TRUE(contains(text, "[mfdec] output type: coded 64x48 display 64x48 @0,0\n"));
    if (software) {
      EXPECT_TRUE(contains(text,
                           "[mfdec] create: streaming notifications deferred\n"
                           "[mfdec] create: session ready\n"));
      EXPECT_TRUE(contains(text,
                           "[mfdec] drain: STREAM_CHANGE, configure_output=0\n"
                           "[mfdec] streaming notifications sent\n"));
    }
  }
}

TEST(Create, NullAndHardwareQueries) {
  quorix_shim_mfdec_destroy(nullptr);
  {
    FakeDecoders fakes;
    EXPECT_EQ(quorix_shim_mfdec_has_hardware(0), 0);
    fakes.add(DecoderKind::kSoftware, 0, script(false));
    // Software transforms count: the query lists every kind.
    EXPECT_EQ(quorix_shim_mfdec_has_hardware(0), 1);
    EXPECT_EQ(quorix_shim_mfdec_has_hardware(2), 1);
    EXPECT_EQ(quorix_shim_mfdec_has_hardware(1), 0);
  }
  EXPECT_EQ(quorix_shim_mfdec_has_hardware(1), 1);  // the built-in decoders
}

// ---- output types and display areas ----------------------------------------

struct AreaCase {
  const char *name;
  std::vector<FakeOutputOffer> offers;
  int32_t create_width, create_height;
  int32_t width, height, crop_x, crop_y;  // of the frames
};

FakeOutputOffer with_apertures(std::vector<uint8_t> minimum, std::vector<uint8_t> geometric = {}) {
  FakeOutputOffer offer = nv12_offer(1920, 1088);
  offer.minimum_aperture = std::move(minimum);
  offer.geometric_aperture = std::move(geometric);
  return offer;
}

FakeOutputOffer other_subtype() {
  FakeOutputOffer offer = nv12_offer();
  offer.subtype = MFVideoFormat_P010;
  return offer;
}

FakeOutputOffer refused_nv12() {
  FakeOutputOffer offer = nv12_offer(128, 96);
  offer.accepted = false;
  return offer;
}

class DisplayArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(DisplayArea, FramesCarryTheSizeAndCropOfTheTypeTaken) {
  const AreaCase &c = GetParam();
  for (bool async : {false, true}) {
    Rig rig(script(async, c.offers), c.create_width, c.create_height);
    ASSERT_TRUE(rig.decoder);
    ASSERT_EQ(rig.send(), 0);
    DecodedVideoFrame frame{};
    ASSERT_EQ(rig.receive(frame), 1);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(frame.crop_x, c.crop_x);
    EXPECT_EQ(frame.crop_y, c.crop_y);
    EXPECT_EQ(frame.reserved, 0);
    EXPECT_EQ(frame.padding, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayArea,
    ::testing::Values(
        AreaCase{
            "FullHd", {with_apertures(video_area_blob(0, 0, 1920, 1080))}, 0, 0, 1920, 1080, 0, 0},
        AreaCase{"OddEdgesMoveOut",
                 {with_apertures(video_area_blob(3, 5, 100, 50))},
                 0,
                 0,
                 102,
                 52,
                 2,
                 4},
        AreaCase{"BeyondTheCodedSize",
                 {with_apertures(video_area_blob(0, 0, 1920, 1090))},
                 0,
                 0,
                 1920,
                 1088,
                 0,
                 0},
        AreaCase{"NegativeOffset",
                 {with_apertures(video_area_blob(-2, 0, 100, 50))},
                 0,
                 0,
                 1920,
                 1088,
                 0,
                 0},
        AreaCase{"ShortBlobFallsToGeometric",
                 {with_apertures(std::vector<uint8_t>(15, 0), video_area_blob(8, 2, 640, 480))},
                 0,
                 0,
                 640,
                 480,
                 8,
                 2},
        AreaCase{"NoAperture", {nv12_offer(96, 64)}, 0, 0, 96, 64, 0, 0},
        AreaCase{"OtherSubtypesSkipped", {other_subtype(), nv12_offer(80, 48)}, 0, 0, 80, 48, 0, 0},
        // No type read: the size passed to create, else the texture's.
        AreaCase{"NoTypeCreateSize", {}, 320, 240, 320, 240, 0, 0},
        AreaCase{"NoTypeTextureSize", {}, 0, 0, 64, 48, 0, 0},
        // The first NV12 type is refused: nothing else is tried.
        AreaCase{"FirstNv12Refused", {refused_nv12(), nv12_offer(96, 64)}, 0, 0, 64, 48, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- send, receive, drain ------------------------------------------------------

TEST(Send, BadArgumentsSendNothing) {
  Rig rig(script(false));
  const uint8_t unit[] = {0, 0, 1, 0x65};
  EXPECT_EQ(quorix_shim_mfdec_send(nullptr, unit, 4, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfdec_send(rig.decoder.get(), nullptr, 4, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfdec_send(rig.decoder.get(), unit, 0, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfdec_send(rig.decoder.get(), unit, -5, 0, 0), -1);
  EXPECT_EQ(rig.state->process_input_calls, 0);
  DecodedVideoFrame frame{};
  frame.width = 77;
  EXPECT_EQ(quorix_shim_mfdec_receive(nullptr, &frame), -1);
  EXPECT_EQ(frame.width, 77);  // untouched
  EXPECT_EQ(quorix_shim_mfdec_receive(rig.decoder.get(), nullptr), -1);
  EXPECT_EQ(quorix_shim_mfdec_drain(nullptr), -1);
}

TEST(Send, TheUnitGoesInAsGivenWithItsTime) {
  for (bool async : {false, true}) {
    Rig rig(script(async));
    const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    ASSERT_EQ(quorix_shim_mfdec_send(rig.decoder.get(), unit, sizeof unit, 33367, 1), 0);
    // An asynchronous decoder gets the unit when it asks, in receive.
    EXPECT_EQ(rig.state->inputs.size(), async ? 0u : 1u);
    DecodedVideoFrame frame{};
    ASSERT_EQ(rig.receive(frame), 1);
    ASSERT_EQ(rig.state->inputs.size(), 1u);
    const FakeDecoderState::Input &input = rig.state->inputs[0];
    EXPECT_EQ(input.bytes, std::vector<uint8_t>(unit, unit + sizeof unit));
    EXPECT_EQ(input.time, 333670);
    EXPECT_EQ(input.duration, 0);
    EXPECT_EQ(input.clean_point, 1u);
    EXPECT_EQ(frame.timestamp_us, 33367);
  }
}

TEST(Receive, OutputTimesAreDividedTowardZero) {
  struct Case {
    std::optional<LONGLONG> time;
    int64_t expected;
  };
  for (const Case &c : {Case{333679, 33367}, Case{-15, -1}, Case{std::nullopt, 0}}) {
    Rig rig(script(false));
    if (c.time)
      rig.state->output_time = c.time;
    else
      rig.state->output_without_time = true;
    rig.send(5);
    DecodedVideoFrame frame{};
    ASSERT_EQ(rig.receive(frame), 1);
    EXPECT_EQ(frame.timestamp_us, c.expected);
  }
}

TEST(Receive, NothingQueuedGivesZeroAndAClearRecord) {
  Rig rig(script(false));
  DecodedVideoFrame frame;
  std::memset(&frame, 0x5A, sizeof frame);
  EXPECT_EQ(quorix_shim_mfdec_receive(rig.decoder.get(), &frame), 0);
  const DecodedVideoFrame zero{};
  EXPECT_EQ(std::memcmp(&frame, &zero, sizeof frame), 0);
}

TEST(Receive, QueuedFramesComeOldestFirst) {
  Rig rig(script(false));
  rig.send(100);
  rig.send(200);
  quorix_shim_mfdec_drain(rig.decoder.get());
  DecodedVideoFrame frame{};
  ASSERT_EQ(rig.receive(frame), 1);
  EXPECT_EQ(frame.timestamp_us, 100);
  ASSERT_EQ(rig.receive(frame), 1);
  EXPECT_EQ(frame.timestamp_us, 200);
  EXPECT_EQ(rig.receive(frame), 0);
}

// A synchronous decoder that refuses for ever: 64 offers, each followed by
// an output pull, then the unit is dropped and send still answers 0.
TEST(Send, EndlessRefusalsDropTheUnitAfterSixtyFourOffers) {
  Rig rig(script(false));
  rig.state->not_accepting = -1;
  Stderr err;
  EXPECT_EQ(rig.send(), 0);
  EXPECT_EQ(rig.state->process_input_calls, 64);
  EXPECT_EQ(rig.state->process_output_calls, 64);
  EXPECT_TRUE(contains(err.text(), "[mfdec] send: ProcessInput hr=0xC00D36B5\n"));
}

TEST(Send, AFailureIsMinusOneAndAsynchronousFeedFailuresAreWritten) {
  {
    Rig rig(script(false));
    rig.state->process_input_result = E_FAIL;
    Stderr err;
    EXPECT_EQ(rig.send(), -1);
    EXPECT_TRUE(contains(err.text(), "[mfdec] send: ProcessInput hr=0x80004005\n"));
  }
  {
    Rig rig(script(true));
    rig.state->process_input_result = E_FAIL;
    EXPECT_EQ(rig.send(), 0);  // only queued
    Stderr err;
    DecodedVideoFrame frame{};
    EXPECT_EQ(rig.receive(frame), 0);
    EXPECT_EQ(err.text(), "[mfdec] ProcessInput hr=0x80004005\n");
  }
}

// Pictures in system memory cannot be shared: each is written off, and
// receive never hands one out.
TEST(Receive, SystemMemoryPicturesAreDropped) {
  for (bool async : {false, true}) {
    FakeDecoderScript s = script(async);
    s.system_memory = true;
    Rig rig(s);
    Stderr err;
    rig.send(0);
    rig.send(1);
    DecodedVideoFrame frame{};
    while (rig.receive(frame) == 1) ADD_FAILURE() << "a frame came out";
    quorix_shim_mfdec_drain(rig.decoder.get());
    EXPECT_EQ(rig.receive(frame), 0);
    const std::string line =
        "[mfdec] extract: software sample (no IMFDXGIBuffer, hr=0x80004002) \xE2\x80\x94 DXVA not "
        "engaged\n";
    EXPECT_EQ(err.text(), line + line);
  }
}

TEST(Receive, AFailingEventWaitGivesZeroAndDrainEnds) {
  FakeDecoderScript s = script(true);
  s.fail_event_wait = true;
  Rig rig(s);
  ASSERT_TRUE(rig.decoder);
  rig.send();
  DecodedVideoFrame frame{};
  EXPECT_EQ(rig.receive(frame), 0);
  EXPECT_EQ(quorix_shim_mfdec_drain(rig.decoder.get()), 0);
}

// A request that comes while nothing is queued is kept: the next unit goes
// in against it before the shim waits (else both sides would wait).
TEST(Receive, AnInputRequestWithNothingQueuedIsKept) {
  Rig rig(script(true));
  DecodedVideoFrame frame{};
  EXPECT_EQ(rig.receive(frame), 0);  // the only request is kept
  EXPECT_EQ(rig.receive(frame), 0);  // nothing queued, nothing to wait for
  rig.send(7);
  ASSERT_EQ(rig.receive(frame), 1);
  EXPECT_EQ(frame.timestamp_us, 7);
  EXPECT_EQ(rig.state->inputs.size(), 1u);
}

// After a finished drain the stream starts again before the next unit,
// which is marked as the first after a discontinuity.
TEST(Drain, TheNextUnitRestartsTheStream) {
  Rig rig(script(true));
  rig.send(1);
  EXPECT_EQ(quorix_shim_mfdec_drain(rig.decoder.get()), 0);
  DecodedVideoFrame frame{};
  ASSERT_EQ(rig.receive(frame), 1);
  EXPECT_EQ(rig.receive(frame), 0);  // a drained stream: nothing to wait for
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 1);
  rig.send(2);
  rig.send(3);
  ASSERT_EQ(rig.receive(frame), 1);
  EXPECT_EQ(frame.timestamp_us, 2);
  EXPECT_EQ(count_of(rig.state->messages, MFT_MESSAGE_NOTIFY_START_OF_STREAM), 2);
  ASSERT_EQ(rig.state->inputs.size(), 2u);
  EXPECT_EQ(rig.state->inputs[0].discontinuity, 0u);
  EXPECT_EQ(rig.state->inputs[1].discontinuity, 1u);
  EXPECT_EQ(quorix_shim_mfdec_drain(rig.decoder.get()), 0);
  ASSERT_EQ(rig.receive(frame), 1);
  EXPECT_EQ(frame.timestamp_us, 3);
  EXPECT_EQ(rig.state->inputs.at(2).discontinuity, 0u);
}

// ---- feeding an asynchronous decoder ------------------------------------------

using fakes::AfterFailedInput;

// How a host drives the shim: the documented loop (one unit, receive until
// 0), bursts of several units, or every unit before the drain.
enum class HostLoop { kDocumented, kBursts, kAllThenDrain };

struct FeedCase {
  AfterFailedInput after_failure;
  HostLoop loop;
};

std::string feed_case_name(const FeedCase &c) {
  const char *loops[] = {"Documented", "Bursts", "AllThenDrain"};
  return std::string(c.after_failure == AfterFailedInput::kAsksAgain ? "AsksAgain_"
                                                                     : "RequestStands_") +
         loops[static_cast<int>(c.loop)];
}

// A frame as the fake made it: the index of the input it decoded (every
// byte of the picture), and its time.
struct FakeFrame {
  int64_t input;
  int64_t timestamp_us;
  bool operator==(const FakeFrame &) const = default;
};

// Receives until 0, reading which input each frame shows.
void receive_fake_frames(VideoDecoderShim *decoder, std::vector<FakeFrame> &frames) {
  for (;;) {
    DecodedVideoFrame frame{};
    const int32_t result = quorix_shim_mfdec_receive(decoder, &frame);
    if (result != 1) {
      EXPECT_EQ(result, 0);
      return;
    }
    HeldFrame held(frame);
    uint8_t nv12[6] = {};
    EXPECT_EQ(quorix_shim_mfdec_map_nv12_region(decoder, frame.texture, 0, 0, 2, 2, nv12, 6), 6);
    frames.push_back({nv12[0], frame.timestamp_us});
  }
}

class Feed : public ::testing::TestWithParam<FeedCase> {};

// Two units fail in the decoder: each is lost with its message, and every
// other unit goes in once, in order, and comes out as itself, whatever the
// decoder asks for after a failure and however the host sends; drain
// returns. Refusals of units the decoder did not ask for cost nothing.
TEST_P(Feed, AFailedUnitIsLostAloneAndDrainReturns) {
  const FeedCase &c = GetParam();
  FakeDecoderScript s = script(true);
  s.after_failed_input = c.after_failure;
  Rig rig(s);
  ASSERT_TRUE(rig.decoder);
  constexpr int kUnits = 24;
  const std::vector<int> failing = {3, 4, 11};
  for (int unit : failing) rig.state->failing_times.push_back(unit * 10);
  // Units sent between receives; 0: none before the drain.
  const int burst = c.loop == HostLoop::kDocumented ? 1 : c.loop == HostLoop::kBursts ? 5 : 0;
  std::vector<FakeFrame> frames;
  Stderr err;
  for (int unit = 0; unit < kUnits; ++unit) {
    ASSERT_EQ(rig.send(unit), 0);
    if (burst && (unit + 1) % burst == 0) receive_fake_frames(rig.decoder.get(), frames);
  }
  EXPECT_EQ(quorix_shim_mfdec_drain(rig.decoder.get()), 0);
  receive_fake_frames(rig.decoder.get(), frames);
  EXPECT_EQ(err.text(),
            "[mfdec] ProcessInput hr=0x80004005\n"
            "[mfdec] ProcessInput hr=0x80004005\n"
            "[mfdec] ProcessInput hr=0x80004005\n");
  std::vector<FakeFrame> expected;
  std::vector<LONGLONG> taken;
  for (int unit = 0; unit < kUnits; ++unit) {
    if (std::find(failing.begin(), failing.end(), unit) != failing.end()) continue;
    expected.push_back({static_cast<int>(expected.size()), unit});
    taken.push_back(unit * 10);
  }
  EXPECT_EQ(frames, expected);
  std::vector<LONGLONG> inputs;
  for (const FakeDecoderState::Input &input : rig.state->inputs) inputs.push_back(input.time);
  EXPECT_EQ(inputs, taken);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Feed,
    ::testing::Values(FeedCase{AfterFailedInput::kRequestStands, HostLoop::kDocumented},
                      FeedCase{AfterFailedInput::kRequestStands, HostLoop::kBursts},
                      FeedCase{AfterFailedInput::kRequestStands, HostLoop::kAllThenDrain},
                      FeedCase{AfterFailedInput::kAsksAgain, HostLoop::kDocumented},
                      FeedCase{AfterFailedInput::kAsksAgain, HostLoop::kBursts},
                      FeedCase{AfterFailedInput::kAsksAgain, HostLoop::kAllThenDrain}),
    [](const auto &info) { return feed_case_name(info.param); });

// A decoder that refuses a unit it asked for gets it again at its next
// request, first in line and still marked as the first after a restart.
TEST(Feed, ARefusedUnitWaitsAtTheHeadWithItsMark) {
  Rig rig(script(true));
  rig.send(1);
  ASSERT_EQ(quorix_shim_mfdec_drain(rig.decoder.get()), 0);
  std::vector<FakeFrame> frames;
  receive_fake_frames(rig.decoder.get(), frames);
  rig.state->not_accepting = 2;
  rig.send(2);
  rig.send(3);
  receive_fake_frames(rig.decoder.get(), frames);
  ASSERT_EQ(quorix_shim_mfdec_drain(rig.decoder.get()), 0);
  receive_fake_frames(rig.decoder.get(), frames);
  EXPECT_EQ(rig.state->refusals, 2);
  EXPECT_EQ(frames, (std::vector<FakeFrame>{{0, 1}, {1, 2}, {2, 3}}));
  ASSERT_EQ(rig.state->inputs.size(), 3u);
  EXPECT_EQ(rig.state->inputs[1].discontinuity, 1u);
  EXPECT_EQ(rig.state->inputs[2].discontinuity, 0u);
}

TEST(Destroy, EndsStreamingWithoutADrain) {
  for (bool async : {false, true}) {
    Rig rig(script(async));
    rig.send(1);
    rig.send(2);
    auto state = rig.state;
    rig.decoder.reset();
    EXPECT_EQ(count_of(state->messages, MFT_MESSAGE_NOTIFY_END_STREAMING), 1);
    EXPECT_EQ(count_of(state->messages, MFT_MESSAGE_COMMAND_DRAIN), 0);
    EXPECT_EQ(count_of(state->messages, MFT_MESSAGE_COMMAND_FLUSH), 0);
  }
}

}  // namespace
}  // namespace quorix::test
