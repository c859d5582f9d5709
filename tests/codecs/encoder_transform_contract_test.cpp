// Type negotiation, codec settings, locking and refusals of the built-in
// encoder transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "support/ffmpeg_judge.h"
#include "codecs/platform_session.h"
#include "platform/codecs/async_video_encoder.h"
#include "platform/codecs/testing/async_transform_test_hooks.h"
#include "platform/emu/com_object.h"
#include "codecs/release_watcher.h"
#include "codecs/synthetic_video.h"
#include "codecs/transform_driver.h"

namespace quorix::test {
namespace {

using EncoderContract = PlatformSession;

// Takes one queued event without waiting. The result is null when the queue is empty or the
// transform has no event generator, and loops such as the one in start_stream end on that null.
ComRef<IMFMediaEvent> next_event(IMFTransform *transform) {
  ComRef<IMFMediaEventGenerator> events;
  ComRef<IMFMediaEvent> event;
  if (SUCCEEDED(transform->QueryInterface(IID_IMFMediaEventGenerator, events.put_void()))) {
    events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put());
  }
  return event;
}

// Begins streaming and takes the input requests that start it; returns how
// many there were (none from a synchronous transform).
int start_stream(IMFTransform *transform) {
  // Counts queued events without looking at their type or waiting for more, so the requests have
  // to be posted before ProcessMessage returns. The events are used up: a test that wants to read
  // the first request itself must send these messages on its own.
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  int requests = 0;
  while (next_event(transform)) ++requests;
  return requests;
}

// The device-bound H.264 encoder configured for low latency (each frame's
// packet comes at once), bound to a device of its own and streaming.
struct StreamingEncoder {
  ActivatedTransform encoder;
  // Textures for ProcessInput have to be made on this device; the encoder refuses those of another
  // one.
  BoundDevice bound;
  int requests = 0;  // the input requests that started the stream
  IMFTransform *transform() const { return encoder.transform.get(); }
};

StreamingEncoder streaming_device_bound_encoder(const StreamFormat &format) {
  StreamingEncoder streaming;
  streaming.encoder = activate_encoder(VideoCodec::kH264, kHardwareFlags);
  // A failed activation returns a null transform and no requests. Callers assert on the transform
  // before they touch the device.
  if (!streaming.encoder.transform) return streaming;
  configure(streaming.transform(), format);
  streaming.bound = bind_new_device(streaming.transform());
  streaming.requests = start_stream(streaming.transform());
  return streaming;
}

// Waits for the transform's next METransformHaveOutput; false when none comes.
bool wait_for_output(IMFTransform *transform) {
  for (;;) {
    ComRef<IMFMediaEvent> event = wait_event(transform);
    // An empty event means the wait gave up. Other events, input requests among them, are dropped
    // by this loop, so a caller that answers requests has to read the events itself.
    if (!event) return false;
    if (type_of(event.get()) == METransformHaveOutput) return true;
  }
}

// One negotiation attempt. output_change alters the format that both types are built from, while
// the two edits each touch one finished type, which is how an input that disagrees with its output
// is made. With an input_edit, expected is the answer to the input type and the output type must
// be accepted; without one, expected is the answer to the output type.
struct TypeCase {
  const char *name;
  std::function<void(StreamFormat &)> output_change;
  std::function<void(IMFMediaType *)> output_edit;
  std::function<void(IMFMediaType *)> input_edit;  // null: the input type is not set
  HRESULT expected;
};

TEST_F(EncoderContract, TypeNegotiation) {
  const auto no_change = [](StreamFormat &) {};
  const auto no_edit = [](IMFMediaType *) {};
  // The stride cases turn on the even width: for width 97 a stride of 98 is taken and 97 is
  // refused, and for width 96 a stride of 128 is taken. A negative stride, stored as UINT32, means
  // bottom-up rows and is refused.
  const TypeCase cases[] = {
      {"valid", no_change, no_edit, no_edit, S_OK},
      {"odd width with the even stride", [](StreamFormat &f) { f.width = 97; }, no_edit,
       [](IMFMediaType *t) { t->SetUINT32(MF_MT_DEFAULT_STRIDE, 98); }, S_OK},
      {"odd width without a stride", [](StreamFormat &f) { f.width = 97; }, no_edit, no_edit, S_OK},
      {"wider stride", no_change, no_edit,
       [](IMFMediaType *t) { t->SetUINT32(MF_MT_DEFAULT_STRIDE, 128); }, S_OK},
      {"stride below the even width", [](StreamFormat &f) { f.width = 97; }, no_edit,
       [](IMFMediaType *t) { t->SetUINT32(MF_MT_DEFAULT_STRIDE, 97); }, MF_E_INVALIDMEDIATYPE},
      {"bottom-up stride", no_change, no_edit,
       [](IMFMediaType *t) { t->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(-96)); },
       MF_E_INVALIDMEDIATYPE},
      {"input of another size", no_change, no_edit,
       [](IMFMediaType *t) { MFSetAttributeSize(t, MF_MT_FRAME_SIZE, 64, 64); },
       MF_E_INVALIDMEDIATYPE},
      {"input of another rate", no_change, no_edit,
       [](IMFMediaType *t) { MFSetAttributeRatio(t, MF_MT_FRAME_RATE, 25, 1); },
       MF_E_INVALIDMEDIATYPE},
      {"input not NV12", no_change, no_edit,
       [](IMFMediaType *t) { t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010); },
       MF_E_INVALIDMEDIATYPE},
      {"output of the other codec", no_change,
       [](IMFMediaType *t) { t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_HEVC); }, nullptr,
       MF_E_INVALIDMEDIATYPE},
      {"output without bitrate", no_change,
       [](IMFMediaType *t) { t->DeleteItem(MF_MT_AVG_BITRATE); }, nullptr, MF_E_INVALIDMEDIATYPE},
      {"output without size", no_change, [](IMFMediaType *t) { t->DeleteItem(MF_MT_FRAME_SIZE); },
       nullptr, MF_E_INVALIDMEDIATYPE},
      {"output interlaced", no_change,
       [](IMFMediaType *t) { t->SetUINT32(MF_MT_INTERLACE_MODE, 3); }, nullptr,
       MF_E_INVALIDMEDIATYPE},
      {"unknown profile", [](StreamFormat &f) { f.profile = 1; }, no_edit, nullptr,
       MF_E_INVALIDMEDIATYPE},
      {"High profile", [](StreamFormat &f) { f.profile = 100; }, no_edit, no_edit, S_OK},
  };
  for (UINT32 flags : {kSoftwareFlags, kHardwareFlags}) {
    for (const TypeCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (flags == kHardwareFlags ? " (async)" : " (sync)"));
      // A new encoder for each case, so a type accepted in one case cannot colour the answer in
      // the next.
      ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, flags);
      ASSERT_TRUE(encoder.transform);
      StreamFormat format;
      c.output_change(format);
      ComRef<IMFMediaType> output = make_output_type(format);
      c.output_edit(output.get());
      const HRESULT output_result = encoder.transform->SetOutputType(0, output.get(), 0);
      // A case built with nullptr here is about the output type alone and ends after this check.
      if (!c.input_edit) {
        EXPECT_EQ(output_result, c.expected);
        continue;
      }
      ASSERT_EQ(output_result, S_OK);
      ComRef<IMFMediaType> input = make_input_type(format, 0);
      c.input_edit(input.get());
      // The test-only call must give the same verdict as the real call that follows it.
      EXPECT_EQ(encoder.transform->SetInputType(0, input.get(), MFT_SET_TYPE_TEST_ONLY),
                c.expected);
      EXPECT_EQ(encoder.transform->SetInputType(0, input.get(), 0), c.expected);
      // A refused input type must not be kept: the current type is still unset afterwards.
      ComRef<IMFMediaType> current;
      EXPECT_EQ(encoder.transform->GetInputCurrentType(0, current.put()),
                c.expected == S_OK ? S_OK : MF_E_TRANSFORM_TYPE_NOT_SET);
    }
  }
}

TEST_F(EncoderContract, TypesComeOutputFirstAndTheHeaderOnceTheEncoderIsOpen) {
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    ActivatedTransform encoder = activate_encoder(codec, kSoftwareFlags);
    ASSERT_TRUE(encoder.transform);
    IMFTransform *transform = encoder.transform.get();
    StreamFormat format;
    format.codec = codec;
    format.profile = codec == VideoCodec::kHevc ? 1 : 77;
    ComRef<IMFMediaType> type;
    // The input type is checked against the output type, so setting it first is refused, and none
    // is offered either.
    EXPECT_EQ(transform->SetInputType(0, make_input_type(format, 0).get(), 0),
              MF_E_TRANSFORM_TYPE_NOT_SET);
    EXPECT_EQ(transform->GetInputAvailableType(0, 0, type.put()), MF_E_TRANSFORM_TYPE_NOT_SET);
    ASSERT_EQ(transform->GetOutputAvailableType(0, 0, type.put()), S_OK);
    GUID subtype = GUID_NULL;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_TRUE(subtype == (codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264));
    // Each encoder codes one format, so index 1 is already past the end of the list.
    EXPECT_EQ(transform->GetOutputAvailableType(0, 1, type.put()), MF_E_NO_MORE_TYPES);

    ASSERT_EQ(transform->SetOutputType(0, make_output_type(format).get(), 0), S_OK);
    // The parameter sets come from the opened encoder, and with only the output type set it is not
    // open yet, so the header is still empty.
    EXPECT_TRUE(sequence_header_of(transform).empty());
    ASSERT_EQ(transform->GetInputAvailableType(0, 0, type.put()), S_OK);
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_TRUE(subtype == MFVideoFormat_NV12);
    UINT32 width = 0, height = 0;
    MFGetAttributeSize(type.get(), MF_MT_FRAME_SIZE, &width, &height);
    // The offered input takes its size from the output type just set, here the 96x64 of the
    // default StreamFormat.
    EXPECT_EQ(width, 96u);
    EXPECT_EQ(height, 64u);
    EXPECT_EQ(transform->GetInputAvailableType(0, 1, type.put()), MF_E_NO_MORE_TYPES);
    // The offered input type is accepted as it is.
    ASSERT_EQ(transform->GetInputAvailableType(0, 0, type.put()), S_OK);
    ASSERT_EQ(transform->SetInputType(0, type.get(), 0), S_OK);
    const std::vector<uint8_t> header = sequence_header_of(transform);
    EXPECT_FALSE(header.empty());
    // Picking the parameter sets out of the header gives back the same bytes, so the header holds
    // parameter sets and nothing else.
    EXPECT_EQ(platform::codecs::parameter_sets(codec, header), header);

    // A new output type forgets the input type.
    ASSERT_EQ(transform->SetOutputType(0, make_output_type(format).get(), 0), S_OK);
    EXPECT_EQ(transform->GetInputCurrentType(0, type.put()), MF_E_TRANSFORM_TYPE_NOT_SET);
  }
}

TEST_F(EncoderContract, StreamingCallsCheckTheirArguments) {
  for (UINT32 flags : {kSoftwareFlags, kHardwareFlags}) {
    ActivatedTransform encoder = activate_encoder(VideoCodec::kHevc, flags);
    ASSERT_TRUE(encoder.transform);
    IMFTransform *transform = encoder.transform.get();
    StreamFormat format;
    format.codec = VideoCodec::kHevc;
    format.profile = 1;
    ComRef<IMFSample> sample = make_nv12_sample(format, 0, 0, 1000);
    // With no types set there is no picture layout to check the sample against, so the call fails
    // on the missing type.
    EXPECT_EQ(transform->ProcessInput(0, sample.get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    configure(transform, format);
    // The asynchronous encoder takes input only after it has asked for it, and it asks once the
    // stream starts. Without this message a good sample would get MF_E_NOTACCEPTING.
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    EXPECT_EQ(transform->ProcessInput(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(transform->ProcessInput(1, sample.get(), 0), MF_E_INVALIDSTREAMNUMBER);

    MFT_OUTPUT_DATA_BUFFER outputs[2] = {};
    DWORD status = 0;
    EXPECT_EQ(transform->ProcessOutput(0, 1, outputs, nullptr), E_POINTER);
    // There is one output stream, so a count of two is an argument error even though the array has
    // room for two.
    EXPECT_EQ(transform->ProcessOutput(0, 2, outputs, &status), E_INVALIDARG);
    outputs[0].pSample = sample.get();  // the transform brings its own samples
    EXPECT_EQ(transform->ProcessOutput(0, 1, outputs, &status), E_INVALIDARG);
    outputs[0].pSample = nullptr;
    // The refused ProcessInput calls above must have queued nothing, so there is no output to
    // give, and pSample stays null with nothing for the caller to release.
    EXPECT_EQ(transform->ProcessOutput(0, 1, outputs, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    EXPECT_EQ(outputs[0].pSample, nullptr);

    MFT_INPUT_STREAM_INFO input_info{};
    ASSERT_EQ(transform->GetInputStreamInfo(0, &input_info), S_OK);
    EXPECT_EQ(input_info.cbSize, 96u * 96u);  // 64 luma and 32 chroma rows of 96 bytes
    EXPECT_EQ(input_info.dwFlags & MFT_INPUT_STREAM_HOLDS_BUFFERS, 0u);  // pictures are copied
  }
}

TEST_F(EncoderContract, CodecSettingsAreKeptAndChecked) {
  ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, kSoftwareFlags);
  ASSERT_TRUE(encoder.transform);
  ComRef<ICodecAPI> api;
  ASSERT_EQ(encoder.transform->QueryInterface(IID_ICodecAPI, api.put_void()), S_OK);
  // A media subtype GUID is certainly no codec property, so it serves as the unknown one.
  GUID unknown = MFVideoFormat_NV12;
  EXPECT_EQ(api->IsSupported(&CODECAPI_AVLowLatencyMode), S_OK);
  EXPECT_EQ(api->IsSupported(&CODECAPI_AVEncMPVDefaultBPictureCount), S_OK);
  EXPECT_EQ(api->IsSupported(&unknown), E_NOTIMPL);

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UI4;
  value.ulVal = 2;
  EXPECT_EQ(api->SetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &value), S_OK);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  EXPECT_EQ(api->SetValue(&CODECAPI_AVLowLatencyMode, &value), S_OK);
  // The value still holds a VT_BOOL here: a count has to come as VT_UI4, and other variant types
  // are refused, not converted.
  EXPECT_EQ(api->SetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &value), E_INVALIDARG);
  value.vt = VT_UI4;
  value.ulVal = 1000;
  // The right type but far too many B-frames for the encoder, so the range is checked as well.
  EXPECT_EQ(api->SetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &value), E_INVALIDARG);
  EXPECT_EQ(api->SetValue(&unknown, &value), E_NOTIMPL);

  VARIANT read;
  VariantInit(&read);
  ASSERT_EQ(api->GetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &read), S_OK);
  EXPECT_EQ(read.vt, VT_UI4);
  // Still the 2 that was set first: neither the wrongly typed value nor the 1000 replaced it.
  EXPECT_EQ(read.ulVal, 2u);
  ASSERT_EQ(api->GetValue(&CODECAPI_AVLowLatencyMode, &read), S_OK);
  EXPECT_EQ(read.vt, VT_BOOL);
  EXPECT_EQ(read.boolVal, VARIANT_TRUE);
  // Puts low latency back to off, which the next read confirms.
  EXPECT_EQ(api->SetAllDefaults(), S_OK);
  ASSERT_EQ(api->GetValue(&CODECAPI_AVLowLatencyMode, &read), S_OK);
  EXPECT_EQ(read.boolVal, VARIANT_FALSE);
}

// Low-latency mode gives each frame's packet before the next frame goes in;
// B-frames reorder the packets (decode order differs from presentation order).
TEST_F(EncoderContract, LowLatencyAndBFramesShapeTheOutput) {
  struct Setting {
    bool low_latency;
    UINT32 b_frames;
  };
  for (Setting setting : {Setting{true, 0}, Setting{false, 2}}) {
    SCOPED_TRACE(setting.low_latency ? "low latency" : "two B-frames");
    ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, kSoftwareFlags);
    ASSERT_TRUE(encoder.transform);
    IMFTransform *transform = encoder.transform.get();
    StreamFormat format;
    configure(transform, format, setting.low_latency, setting.b_frames);
    std::vector<OutputPacket> packets;
    OutputPacket packet;
    // Stays true only if each ProcessInput is followed by exactly one packet before the next frame
    // goes in.
    bool each_at_once = true;
    for (int i = 0; i < 12; ++i) {
      ComRef<IMFSample> sample = make_nv12_sample(format, i, i * 1000, 1000);
      HRESULT hr = transform->ProcessInput(0, sample.get(), 0);
      // A synchronous transform may refuse input while output is waiting. Taking that output makes
      // room, and the same sample is then sent again, so no frame is lost.
      if (hr == MF_E_NOTACCEPTING) {
        while (take_output(transform, packet)) packets.push_back(packet);
        hr = transform->ProcessInput(0, sample.get(), 0);
      }
      ASSERT_EQ(hr, S_OK);
      // Counted after the retry, so packets taken to make room are not credited to this frame.
      const size_t before = packets.size();
      while (take_output(transform, packet)) packets.push_back(packet);
      each_at_once = each_at_once && packets.size() == before + 1;
    }
    // Lets out the frames the encoder still holds for reordering; the total has to reach 12 in
    // both settings.
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    while (take_output(transform, packet)) packets.push_back(packet);
    ASSERT_EQ(packets.size(), 12u);
    const bool in_order = std::is_sorted(
        packets.begin(), packets.end(),
        [](const OutputPacket &a, const OutputPacket &b) { return a.time < b.time; });
    // Both flags are compared with the setting, so the B-frame run must show held-back and
    // reordered packets. If the B-frame count were ignored, the packets would come out in time
    // order and the test would fail.
    EXPECT_EQ(each_at_once, setting.low_latency);
    EXPECT_EQ(in_order, setting.low_latency);
    const DecodedStream decoded = judge_annexb(
        concatenated(packets), setting.low_latency ? "low-latency.h264" : "b-frames.h264");
    EXPECT_EQ(decoded.frames.size(), 12u);
  }
}

TEST_F(EncoderContract, FlushDropsWhatIsHeldAndTheStreamGoesOn) {
  for (UINT32 flags : {kSoftwareFlags, kHardwareFlags}) {
    ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, flags);
    ASSERT_TRUE(encoder.transform);
    IMFTransform *transform = encoder.transform.get();
    StreamFormat format;
    configure(transform, format, false, 2);  // lookahead holds frames back
    // Only the asynchronous kind asks for input, so requests at the start go together with the
    // async flag.
    EXPECT_EQ(start_stream(transform) > 0, encoder.async);
    ComRef<IMFSample> sample = make_nv12_sample(format, 0, 0, 1000);
    ASSERT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    OutputPacket packet;
    EXPECT_FALSE(take_output(transform, packet));
    // After the flush nothing refers to the sample any more.
    sample->AddRef();
    // AddRef makes the count 2 and Release reports what is left, so 1 means that the test holds
    // the last reference. The pair reads the count without letting it reach zero.
    EXPECT_EQ(sample->Release(), 1u);
  }
}

// A flush that comes while the worker has taken a frame from its queue but
// not yet encoded it: the frame is dropped with the rest and never comes out.
TEST_F(EncoderContract, FlushDropsTheFrameTheWorkerHasTaken) {
  ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, kHardwareFlags);
  ASSERT_TRUE(encoder.transform);
  IMFTransform *transform = encoder.transform.get();
  StreamFormat format;
  configure(transform, format, false, 2);  // lookahead holds frames back
  // Also takes the starting requests off the queue. Left there, one of them would satisfy the wait
  // below before the flush had begun.
  start_stream(transform);

  // The hook sets taken when the worker has picked up the frame, then waits on resume. Between the
  // two the frame is out of the queue but not yet encoded.
  std::promise<void> taken, resume;
  std::future<void> resumed = resume.get_future();
  std::once_flag once;
  platform::codecs::test::set_worker_pickup_hook([&] {
    // Only the first pickup stops here. A second set_value on the same promise would throw, and
    // later pickups should run straight through.
    std::call_once(once, [&] {
      taken.set_value();
      resumed.wait();
    });
  });
  ComRef<IMFSample> sample = make_nv12_sample(format, 0, 0, 1000);
  ASSERT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
  taken.get_future().wait();
  // Written by the flusher thread and read after the join. It stays E_FAIL unless the call really
  // returned S_OK.
  HRESULT flushed = E_FAIL;
  // On a thread of its own because the flush may have to wait for the worker, which is held until
  // resume is set further down.
  std::thread flusher([&] { flushed = transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0); });
  // The flush asks for input again once it has emptied the queue.
  ComRef<IMFMediaEvent> request = wait_event(transform);
  // Set only after the flush has asked for input again, so the flush is known to have run while
  // the worker was holding the frame.
  resume.set_value();
  flusher.join();
  // The hook refers to locals of this test, so it is taken out before the assertions below can
  // leave the function.
  platform::codecs::test::set_worker_pickup_hook(nullptr);
  ASSERT_TRUE(request);
  EXPECT_EQ(type_of(request.get()), static_cast<MediaEventType>(METransformNeedInput));
  EXPECT_EQ(flushed, S_OK);

  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
  // No frame was sent after the flush, so any output before the drain completes could only be the
  // dropped frame.
  int outputs = 0;
  for (;;) {
    ComRef<IMFMediaEvent> event = wait_event(transform);
    ASSERT_TRUE(event);
    const MediaEventType type = type_of(event.get());
    if (type == METransformDrainComplete) break;
    outputs += type == METransformHaveOutput ? 1 : 0;
  }
  EXPECT_EQ(outputs, 0);
  // The count is read as in the flush test above: 1 means that the worker has given up its
  // reference too.
  sample->AddRef();
  EXPECT_EQ(sample->Release(), 1u);
}

// The encoder has let go of a frame by the time it announces the frame's
// output: a client that takes the output may reuse the frame's surface.
TEST_F(EncoderContract, AsyncEncoderLetsGoOfAFrameBeforeAnnouncingItsOutput) {
  ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, kHardwareFlags);
  ASSERT_TRUE(encoder.transform);
  IMFTransform *transform = encoder.transform.get();
  ComRef<IMFMediaEventGenerator> events;
  ASSERT_EQ(transform->QueryInterface(IID_IMFMediaEventGenerator, events.put_void()), S_OK);
  StreamFormat format;
  configure(transform, format);  // low latency: each frame's packet comes at once
  start_stream(transform);

  // When the sample goes, the events posted so far are taken and kept. The
  // worker waits until the test has dropped its references, so that the
  // encoder's are the last.
  std::promise<std::vector<MediaEventType>> released;
  std::future<std::vector<MediaEventType>> posted_before_release = released.get_future();
  std::promise<void> client_let_go;
  std::shared_future<void> let_go = client_let_go.get_future().share();
  // Captures the shared future by value, so the hook has its own handle to it. Once the promise is
  // set, later pickups pass without waiting.
  platform::codecs::test::set_worker_pickup_hook([let_go] { let_go.wait(); });
  {
    ComRef<IMFSample> sample = make_nv12_sample(format, 0, 0, 1000);
    ASSERT_TRUE(sample);
    // Called when the last reference to the sample goes. It empties the event queue at that
    // moment, so an output announced too early is caught in the list.
    ComRef<ReleaseWatcher> watcher = platform::emu::make_com<ReleaseWatcher>([&] {
      std::vector<MediaEventType> types;
      for (ComRef<IMFMediaEvent> event;
           SUCCEEDED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()));) {
        types.push_back(type_of(event.get()));
      }
      released.set_value(types);
    });
    // The sample now holds the watcher. The local references to both end with this block, the
    // watcher's first, so the watcher goes when the encoder lets go of the sample.
    ASSERT_EQ(sample->SetUnknown(kReleaseWatcherKey, watcher.get()), S_OK);
    EXPECT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
  }
  // Only now may the worker go on. Had it run earlier, the test's own reference could have been
  // the last one and the events would have been read at the wrong time.
  client_let_go.set_value();
  platform::codecs::test::set_worker_pickup_hook(nullptr);
  // Waits until the sample has been released.
  const std::vector<MediaEventType> early = posted_before_release.get();
  bool announced =
      std::count(early.begin(), early.end(), MediaEventType{METransformHaveOutput}) > 0;
  EXPECT_FALSE(announced);
  // If the output was announced early, its event has already been taken by the watcher and waiting
  // for it again would be in vain.
  if (!announced) {
    ASSERT_TRUE(wait_for_output(transform));
  }
  OutputPacket packet;
  ASSERT_TRUE(take_output(transform, packet));
  EXPECT_EQ(packet.time, 0);
}

// The device-bound encoder copies a picture when it takes it: the client's
// sample, and the texture behind it, go when the client lets go of them,
// before the encoder has even started on the frame, and what the client
// writes into the texture afterwards does not reach the encode.
TEST_F(EncoderContract, AsyncEncoderCopiesAPictureWhenItTakesIt) {
  StreamFormat format;
  const StreamingEncoder encoder = streaming_device_bound_encoder(format);
  ASSERT_TRUE(encoder.encoder.transform);
  ASSERT_GT(encoder.requests, 0);
  IMFTransform *transform = encoder.transform();
  const BoundDevice &bound = encoder.bound;

  std::promise<void> client_done;
  std::shared_future<void> done = client_done.get_future().share();
  // Keeps the worker from starting on the frame until the client has let go of the sample and
  // overwritten the texture.
  platform::codecs::test::set_worker_pickup_hook([done] { done.wait(); });
  bool sample_gone = false;
  // Declared outside the block so that the texture outlives its sample and can be written again.
  ComRef<ID3D11Texture2D> texture;
  {
    ComRef<IMFSample> sample = make_texture_sample(bound.device.get(), format, 0, 0, 1000);
    ASSERT_TRUE(sample);
    ComRef<IMFMediaBuffer> buffer;
    ComRef<IMFDXGIBuffer> dxgi;
    ASSERT_EQ(sample->GetBufferByIndex(0, buffer.put()), S_OK);
    ASSERT_EQ(buffer.query(IID_IMFDXGIBuffer, dxgi), S_OK);
    ASSERT_EQ(dxgi->GetResource(IID_ID3D11Texture2D, texture.put_void()), S_OK);
    ComRef<ReleaseWatcher> watcher =
        platform::emu::make_com<ReleaseWatcher>([&] { sample_gone = true; });
    ASSERT_EQ(sample->SetUnknown(kReleaseWatcherKey, watcher.get()), S_OK);
    // The copy has to be made inside this call: the worker is held, and the sample goes when the
    // block ends.
    EXPECT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
  }
  EXPECT_TRUE(sample_gone) << "the encoder keeps the client's sample";
  // The client writes the texture again while the frame waits to be encoded.
  const std::vector<uint8_t> later = synthetic_nv12(format.width, format.height, format.width, 40);
  ComRef<ID3D11DeviceContext> context;
  bound.device->GetImmediateContext(context.put());
  // The row pitch is the picture width, the same stride that synthetic_nv12 was given for this
  // block.
  context->UpdateSubresource(texture.get(), 0, nullptr, later.data(),
                             static_cast<UINT>(format.width), 0);
  client_done.set_value();
  platform::codecs::test::set_worker_pickup_hook(nullptr);

  ASSERT_TRUE(wait_for_output(transform));
  OutputPacket packet;
  ASSERT_TRUE(take_output(transform, packet));
  const DecodedStream decoded = judge_annexb(packet.data, "copied-at-input.h264");
  // One frame went in at low latency, so this one packet decodes by itself without a drain.
  ASSERT_EQ(decoded.frames.size(), 1u);
  const double sent = psnr(decoded.frames[0], expected_i420(format.width, format.height, 0));
  const double written_later =
      psnr(decoded.frames[0], expected_i420(format.width, format.height, 40));
  EXPECT_GT(sent, 40.0);
  // The frame must be like picture 0 and clearly unlike picture 40: if the first scores 45 dB, the
  // second has to stay below 35. The relative margin also guards against two source pictures too
  // similar to tell apart.
  EXPECT_LT(written_later, sent - 10.0);
}

// While the device-bound encoder works on a frame, the calls a client streams
// with answer without waiting for that encode: the stream descriptions, the
// same texture sent again, taking output. They run on a thread of their own so
// that one that waits cannot hang the test.
TEST_F(EncoderContract, StreamingCallsDoNotWaitForAnEncode) {
  StreamFormat format;
  const StreamingEncoder encoder = streaming_device_bound_encoder(format);
  ASSERT_TRUE(encoder.encoder.transform);
  // The sample is sent twice below without waiting for another request, so the requests from the
  // start have to cover both sends.
  ASSERT_EQ(encoder.requests, platform::codecs::AsyncVideoEncoder::kInputDepth);
  IMFTransform *transform = encoder.transform();
  const BoundDevice &bound = encoder.bound;
  ComRef<IMFSample> sample = make_texture_sample(bound.device.get(), format, 0, 0, 1000);
  ASSERT_TRUE(sample);

  std::promise<void> working, finish;
  std::shared_future<void> finished = finish.get_future().share();
  std::once_flag once;
  // Stops the first piece of codec work until finish is set. The second frame's encode passes,
  // because call_once has already run.
  platform::codecs::test::set_codec_work_hook([&working, finished, &once] {
    std::call_once(once, [&] {
      working.set_value();
      finished.wait();
    });
  });
  ASSERT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
  // From here on an encode is known to be in progress, which is the state the three calls are
  // tried in.
  working.get_future().wait();
  // std::launch::async makes sure the calls start now on another thread; a deferred task would
  // never become ready in the timed wait below.
  std::future<std::array<HRESULT, 3>> calls = std::async(std::launch::async, [&] {
    MFT_OUTPUT_STREAM_INFO info{};
    const HRESULT stream_info = transform->GetOutputStreamInfo(0, &info);
    // The same sample and texture again while the first encode is unfinished: it has to be queued,
    // neither refused nor made to wait.
    const HRESULT resent = transform->ProcessInput(0, sample.get(), 0);
    MFT_OUTPUT_DATA_BUFFER output{};
    DWORD status = 0;
    const HRESULT taken = transform->ProcessOutput(0, 1, &output, &status);
    return std::array{stream_info, resent, taken};
  });
  const bool answered = calls.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Set before the assertion. The future from std::async waits for its thread when destroyed, so
  // leaving the test with the encode still held could hang on a call that is waiting for it.
  finish.set_value();
  platform::codecs::test::set_codec_work_hook(nullptr);
  ASSERT_TRUE(answered) << "a streaming call waited for the encode";
  const std::array<HRESULT, 3> results = calls.get();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], S_OK);
  // The only frame started is still held in the encode, so there is no packet yet, and the call
  // must say so at once.
  EXPECT_EQ(results[2], MF_E_TRANSFORM_NEED_MORE_INPUT);

  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
  int outputs = 0;
  for (;;) {
    ComRef<IMFMediaEvent> event = wait_event(transform);
    ASSERT_TRUE(event);
    const MediaEventType type = type_of(event.get());
    ASSERT_NE(type, MEError);
    if (type == METransformDrainComplete) break;
    // Input requests still in the queue are passed over, as no more frames follow.
    if (type != METransformHaveOutput) continue;
    OutputPacket packet;
    ASSERT_TRUE(take_output(transform, packet));
    ++outputs;
  }
  // Sending one texture twice makes two frames; the second is not merged with the first.
  EXPECT_EQ(outputs, 2);
}

TEST_F(EncoderContract, AsyncEncoderWaitsForUnlockAndAsksForInput) {
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    ActivatedTransform encoder = activate_encoder(codec, kHardwareFlags);
    ASSERT_TRUE(encoder.transform);
    IMFTransform *transform = encoder.transform.get();
    ComRef<IMFAttributes> attributes;
    ASSERT_EQ(transform->GetAttributes(attributes.put()), S_OK);
    UINT32 async = 0;
    EXPECT_EQ(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async), S_OK);
    EXPECT_EQ(async, 1u);
    StreamFormat format;
    format.codec = codec;
    format.profile = codec == VideoCodec::kHevc ? 1 : 77;
    // Writing 0 puts the transform in the state of one whose client has not unlocked it. The
    // attribute store is live: this write and the later 1 change how the transform answers.
    attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 0);
    EXPECT_EQ(transform->SetOutputType(0, make_output_type(format).get(), 0),
              MF_E_TRANSFORM_ASYNC_LOCKED);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0),
              MF_E_TRANSFORM_ASYNC_LOCKED);
    attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
    configure(transform, format);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);

    // No input before the transform asks for it.
    ComRef<IMFSample> sample = make_nv12_sample(format, 0, 0, 1000);
    // Beginning to stream is not enough for a request; the start of the stream is what brings it.
    EXPECT_FALSE(next_event(transform));
    EXPECT_EQ(transform->ProcessInput(0, sample.get(), 0), MF_E_NOTACCEPTING);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    // next_event does not wait, so the request has to be in the queue when the start message
    // returns.
    ComRef<IMFMediaEvent> event = next_event(transform);
    ASSERT_TRUE(event);
    MediaEventType type = MEUnknown;
    event->GetType(&type);
    EXPECT_EQ(type, static_cast<MediaEventType>(METransformNeedInput));
    EXPECT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
  }
}

// A client may restart the stream before the drain has finished (the encoder
// shim does when a frame comes while draining): the drain completes first, then
// the transform asks for the new stream's input. Requests from before the
// drain are stale and go unanswered.
TEST_F(EncoderContract, AsyncRestartDuringDrainFollowsTheDrain) {
  ActivatedTransform encoder = activate_encoder(VideoCodec::kH264, kHardwareFlags);
  ASSERT_TRUE(encoder.transform);
  IMFTransform *transform = encoder.transform.get();
  StreamFormat format;
  configure(transform, format);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);

  std::vector<OutputPacket> packets;
  int sent = 0;
  int drains_completed = 0;
  bool stream_ended = false;  // the first drain was asked for and not yet completed
  // Frames 0 to 2 go in, then a drain and at once a new start. Requests are passed over until the
  // first drain completes, then frames 3 to 5 go in, followed by a second drain without a restart.
  // The second completion ends the loop.
  while (drains_completed < 2) {
    ComRef<IMFMediaEvent> event = wait_event(transform);
    ASSERT_TRUE(event);
    const MediaEventType type = type_of(event.get());
    ASSERT_NE(type, MEError);
    if (type == METransformHaveOutput) {
      OutputPacket packet;
      ASSERT_TRUE(take_output(transform, packet));
      packets.push_back(packet);
    } else if (type == METransformDrainComplete) {
      ++drains_completed;
      // Requests that arrive after this event belong to the new stream and may be answered again.
      stream_ended = false;
    } else if (type == METransformNeedInput && !stream_ended && sent < 6) {
      ComRef<IMFSample> sample = make_nv12_sample(format, sent, sent * 1000, 1000);
      ASSERT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
      ++sent;
      if (sent == 3 || sent == 6) {
        ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
        stream_ended = true;
        // Sent right behind the drain, before its completion has been seen; this overlap is what
        // the test is about.
        if (sent == 3) {
          ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
        }
      }
    }
  }
  ASSERT_EQ(packets.size(), 6u);
  EXPECT_TRUE(packets[0].clean_point);
  // Frame 3 opens the restarted stream, so it must not depend on frames 0 to 2.
  EXPECT_TRUE(packets[3].clean_point);
  // The times run 0, 1000 up to 5000 across the restart, so the first stream's packets come out
  // before any of the second's.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packets[i].time, i * 1000);
  // Both streams joined must still decode as one, with no frame lost at the seam.
  EXPECT_EQ(judge_annexb(concatenated(packets), "restart-during-drain.h264").frames.size(), 6u);
}

TEST_F(EncoderContract, TexturesOnlyFromTheBoundDevice) {
  StreamFormat format;
  ComRef<ID3D11Device> other = new_device();
  ASSERT_TRUE(other);
  // The right size and format, so the device it was made on is the only reason to refuse it.
  ComRef<IMFSample> foreign = make_texture_sample(other.get(), format, 0, 0, 1000);

  // The software encoder takes system memory only.
  ActivatedTransform software = activate_encoder(VideoCodec::kH264, kSoftwareFlags);
  ASSERT_TRUE(software.transform);
  configure(software.transform.get(), format);
  EXPECT_EQ(software.transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, 0), E_NOTIMPL);
  EXPECT_EQ(software.transform->ProcessInput(0, foreign.get(), 0), MF_E_UNSUPPORTED_D3D_TYPE);

  ActivatedTransform device_bound = activate_encoder(VideoCodec::kH264, kHardwareFlags);
  ASSERT_TRUE(device_bound.transform);
  IMFTransform *transform = device_bound.transform.get();
  configure(transform, format);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  // No device is bound yet, so no texture can be taken, whichever device it comes from.
  EXPECT_EQ(transform->ProcessInput(0, foreign.get(), 0), MF_E_UNSUPPORTED_D3D_TYPE);
  BoundDevice bound = bind_new_device(transform);
  // A bound device does not help a texture that was made on another one.
  EXPECT_EQ(transform->ProcessInput(0, foreign.get(), 0), MF_E_UNSUPPORTED_D3D_TYPE);
  StreamFormat narrow = format;
  narrow.width = 64;
  ComRef<IMFSample> too_small = make_texture_sample(bound.device.get(), narrow, 0, 0, 1000);
  // On the right device but 64 wide where the input type says 96, so the answer is about the media
  // type and not the device.
  EXPECT_EQ(transform->ProcessInput(0, too_small.get(), 0), MF_E_INVALIDMEDIATYPE);
  ComRef<IMFSample> own = make_texture_sample(bound.device.get(), format, 0, 0, 1000);
  // A device bound after the stream started is good enough: a matching texture made on it is
  // taken.
  EXPECT_EQ(transform->ProcessInput(0, own.get(), 0), S_OK);

  // A memory buffer shorter than one frame is refused.
  ComRef<IMFMediaBuffer> short_buffer;
  ASSERT_EQ(MFCreateMemoryBuffer(100, short_buffer.put()), S_OK);
  // A new memory buffer has a current length of zero. Setting it to 100 gives a buffer with data
  // in it, but far less than the 96 * 96 = 9216 bytes of one frame.
  short_buffer->SetCurrentLength(100);
  ComRef<IMFSample> short_sample;
  ASSERT_EQ(MFCreateSample(short_sample.put()), S_OK);
  short_sample->AddBuffer(short_buffer.get());
  // The device-bound encoder takes system memory as well, and both kinds check the length before
  // using the picture.
  EXPECT_EQ(transform->ProcessInput(0, short_sample.get(), 0), MF_E_BUFFERTOOSMALL);
  EXPECT_EQ(software.transform->ProcessInput(0, short_sample.get(), 0), MF_E_BUFFERTOOSMALL);
}

}  // namespace
}  // namespace quorix::test
