// The asynchronous transform engine with small codec parts of the test's own,
// driven through IMFTransform and its events as a client drives a hardware
// codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codecs/platform_session.h"
#include "codecs/release_watcher.h"
#include "codecs/transform_driver.h"
#include "fakes/typeless_transform.h"
#include "platform/codecs/async_transform_engine.h"
#include "platform/codecs/testing/async_transform_test_hooks.h"

namespace quorix::test {
namespace {

using platform::codecs::AsyncCodecPart;
using platform::codecs::AsyncOutput;
using platform::codecs::AsyncOutputs;
using platform::codecs::AsyncTransformEngine;

constexpr int kDepth = 2;
// Output times: input time * 10 + the output's index for that input.
constexpr LONGLONG kFormatChange = -1;  // a format change in a list of outputs
// An attribute of the output type a format change offers.
constexpr GUID kOfferedKey = {
    0x0b7e9d21, 0x63f4, 0x4c8a, {0x8e, 0x15, 0x2d, 0x90, 0x4a, 0x77, 0xc3, 0x5e}};

// How a part turns inputs into outputs.
struct PartScript {
  const char *name;
  int outputs_per_input = 1;
  bool hold_until_drain = false;  // nothing comes out before the drain
  int format_change_at = -1;      // a new format before the outputs of this input
  int output_depth = 0;           // the engine's: outputs waiting that stop the work
};

ComRef<IMFSample> sample_at(LONGLONG time) {
  ComRef<IMFSample> sample;
  EXPECT_EQ(MFCreateSample(sample.put()), S_OK);
  if (sample) sample->SetSampleTime(time);
  return sample;
}

LONGLONG time_of(IMFSample *sample) {
  LONGLONG time = -2;
  sample->GetSampleTime(&time);
  return time;
}

// An asynchronous transform made of the engine and a scripted codec part;
// media types are not its business.
class ScriptedTransform final : public TypelessTransform<platform::emu::AsyncTransformBase<>>,
                                private AsyncCodecPart {
 public:
  explicit ScriptedTransform(const PartScript &script)
      : script_(script), engine_(*this, events(), kDepth, script.output_depth) {
    attributes()->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
  }

  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
    return engine_.process_message(message);
  }
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample *sample, DWORD) override {
    return engine_.process_input(sample);
  }
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override {
    return engine_.process_output(count, buffers, status);
  }

  // What the part saw.
  std::atomic<int> processed{0};
  std::atomic<int> flushes{0};
  ComRef<IMFMediaType> offered;  // set on the client's thread

 private:
  HRESULT process(IMFSample *input, AsyncOutputs &outputs) override {
    const LONGLONG time = time_of(input);
    ++processed;
    if (time == script_.format_change_at) {
      ComRef<IMFMediaType> type;
      EXPECT_EQ(MFCreateMediaType(type.put()), S_OK);
      type->SetUINT64(kOfferedKey, static_cast<UINT64>(time));
      outputs.push_back(AsyncOutput::new_format(std::move(type)));
    }
    held_.push_back(time);
    if (!script_.hold_until_drain) emit(outputs);
    return S_OK;
  }
  HRESULT drain(AsyncOutputs &outputs) override {
    emit(outputs);
    return S_OK;
  }
  void flush() override {
    held_.clear();
    ++flushes;
  }
  void output_format_changed(IMFMediaType *offered_type) override {
    offered = ComRef<IMFMediaType>::retain(offered_type);
  }

  void emit(AsyncOutputs &outputs) {
    for (LONGLONG time : held_) {
      for (int k = 0; k < script_.outputs_per_input; ++k) {
        outputs.push_back(AsyncOutput::of(sample_at(time * 10 + k)));
      }
    }
    held_.clear();
  }

  const PartScript script_;
  std::vector<LONGLONG> held_;  // inputs not yet turned into outputs
  AsyncTransformEngine engine_;
};

// One ProcessOutput: the output's time, kFormatChange, or nothing.
std::optional<LONGLONG> take(IMFTransform *transform) {
  MFT_OUTPUT_DATA_BUFFER output{};
  DWORD status = 0;
  const HRESULT hr = transform->ProcessOutput(0, 1, &output, &status);
  ComRef<IMFSample> sample = ComRef<IMFSample>::attach(output.pSample);
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
    EXPECT_FALSE(sample);
    EXPECT_EQ(output.dwStatus, DWORD{MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE});
    return kFormatChange;
  }
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return std::nullopt;
  EXPECT_EQ(hr, S_OK);
  if (!sample) return std::nullopt;
  return time_of(sample.get());
}

struct ClientRun {
  std::vector<LONGLONG> outputs;  // in the order handed out
  int announced_before_drain = 0;
  std::vector<ComRef<IMFSample>> inputs;
};

// Starts the stream, sends inputs 0 .. count - 1 against the requests, drains
// after the last and takes every output until METransformDrainComplete.
ClientRun feed_and_drain(IMFTransform *transform, int count) {
  ClientRun run;
  EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  bool drain_sent = false;
  for (;;) {
    ComRef<IMFMediaEvent> event = wait_event(transform);
    if (!event) break;
    const MediaEventType type = type_of(event.get());
    if (type == METransformDrainComplete) break;
    if (type == METransformNeedInput) {
      if (static_cast<int>(run.inputs.size()) == count) continue;  // asked for more than we have
      run.inputs.push_back(sample_at(static_cast<LONGLONG>(run.inputs.size())));
      EXPECT_EQ(transform->ProcessInput(0, run.inputs.back().get(), 0), S_OK);
      if (static_cast<int>(run.inputs.size()) == count) {
        EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
        drain_sent = true;
      }
    } else if (type == METransformHaveOutput) {
      run.announced_before_drain += drain_sent ? 0 : 1;
      const std::optional<LONGLONG> output = take(transform);
      EXPECT_TRUE(output.has_value());
      if (output) run.outputs.push_back(*output);
    } else {
      ADD_FAILURE() << "unexpected event " << type;
    }
  }
  return run;
}

// Events already posted, without waiting.
std::vector<MediaEventType> posted_events(IMFTransform *transform) {
  ComRef<IMFMediaEventGenerator> events;
  EXPECT_EQ(transform->QueryInterface(IID_IMFMediaEventGenerator, events.put_void()), S_OK);
  std::vector<MediaEventType> types;
  for (ComRef<IMFMediaEvent> event;
       events && SUCCEEDED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()));) {
    types.push_back(type_of(event.get()));
  }
  return types;
}

ULONG references_of(IMFSample *sample) {
  sample->AddRef();
  return sample->Release();
}

// Holds the engine's thread at its next pick-up until opened. The hook keeps
// the gate's state alive for as long as the thread runs it.
class PickupGate {
 public:
  PickupGate() {
    platform::codecs::test::set_worker_pickup_hook([state = state_] {
      std::call_once(state->held, [&] {
        state->picked_up.set_value();
        state->opened.wait();
      });
    });
  }
  ~PickupGate() {
    open();
    platform::codecs::test::set_worker_pickup_hook(nullptr);
  }
  void wait_until_picked_up() { picked_up_.wait(); }
  void open() {
    std::call_once(state_->open_once, [&] { state_->open.set_value(); });
  }

 private:
  struct State {
    std::once_flag held, open_once;
    std::promise<void> picked_up, open;
    std::shared_future<void> opened = open.get_future().share();
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::future<void> picked_up_ = state_->picked_up.get_future();
};

using AsyncEngine = PlatformSession;

TEST_F(AsyncEngine, OutputsComeInOrderAndTheDrainCompletesWithAllOfThem) {
  const PartScript parts[] = {
      {"one output per input"},
      {"two outputs per input", 2},
      {"nothing until the drain", 1, true},
      {"a format change before the third input's output", 1, false, 2},
  };
  constexpr int kInputs = 5;
  for (const PartScript &part : parts) {
    SCOPED_TRACE(part.name);
    ComRef<ScriptedTransform> transform = platform::emu::make_com<ScriptedTransform>(part);
    const ClientRun run = feed_and_drain(transform.get(), kInputs);

    std::vector<LONGLONG> expected;
    for (LONGLONG input = 0; input < kInputs; ++input) {
      if (input == part.format_change_at) expected.push_back(kFormatChange);
      for (int k = 0; k < part.outputs_per_input; ++k) expected.push_back(input * 10 + k);
    }
    EXPECT_EQ(run.outputs, expected);
    if (part.hold_until_drain) {
      EXPECT_EQ(run.announced_before_drain, 0);
    }
    if (part.format_change_at >= 0) {
      ASSERT_TRUE(transform->offered);
      UINT64 marker = 0;
      EXPECT_EQ(transform->offered->GetUINT64(kOfferedKey, &marker), S_OK);
      EXPECT_EQ(marker, static_cast<UINT64>(part.format_change_at));
    }
    EXPECT_FALSE(take(transform.get()).has_value());
    EXPECT_EQ(transform->processed, kInputs);
    for (const ComRef<IMFSample> &input : run.inputs) EXPECT_EQ(references_of(input.get()), 1u);
  }
}

TEST_F(AsyncEngine, InputGoesInOnlyAgainstARequest) {
  ComRef<ScriptedTransform> transform =
      platform::emu::make_com<ScriptedTransform>(PartScript{"one output per input"});
  ComRef<IMFSample> early = sample_at(0);
  EXPECT_EQ(transform->ProcessInput(0, early.get(), 0), MF_E_NOTACCEPTING);

  PickupGate gate;
  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  EXPECT_EQ(posted_events(transform.get()),
            std::vector<MediaEventType>(kDepth, METransformNeedInput));
  std::vector<ComRef<IMFSample>> inputs;
  for (int i = 0; i < kDepth + 1; ++i) inputs.push_back(sample_at(i));
  for (int i = 0; i < kDepth; ++i) {
    EXPECT_EQ(transform->ProcessInput(0, inputs[i].get(), 0), S_OK);
  }
  gate.wait_until_picked_up();
  // Both requests are answered and the thread holds the first input.
  EXPECT_EQ(transform->ProcessInput(0, inputs[kDepth].get(), 0), MF_E_NOTACCEPTING);
  EXPECT_TRUE(posted_events(transform.get()).empty());
  gate.open();

  // Each input done brings its output and a new request.
  int requests = 0, outputs = 0;
  while (requests < kDepth || outputs < kDepth) {
    ComRef<IMFMediaEvent> event = wait_event(transform.get());
    ASSERT_TRUE(event);
    const MediaEventType type = type_of(event.get());
    requests += type == METransformNeedInput ? 1 : 0;
    if (type == METransformHaveOutput && take(transform.get())) ++outputs;
  }
  EXPECT_EQ(requests, kDepth);
  EXPECT_TRUE(posted_events(transform.get()).empty());
  // A drain takes no input until the stream starts again.
  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
  EXPECT_EQ(transform->ProcessInput(0, inputs[kDepth].get(), 0), MF_E_NOTACCEPTING);
}

TEST_F(AsyncEngine, OutputsNotTakenHoldTheQueuedInputs) {
  PartScript script{"one output per input"};
  script.output_depth = 1;
  ComRef<ScriptedTransform> transform = platform::emu::make_com<ScriptedTransform>(script);
  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  std::vector<ComRef<IMFSample>> inputs;
  for (int i = 0; i < kDepth + 1; ++i) inputs.push_back(sample_at(i));
  int requests = 0, announced = 0;
  auto count = [&](IMFMediaEvent *event) {
    const MediaEventType type = type_of(event);
    requests += type == METransformNeedInput ? 1 : 0;
    announced += type == METransformHaveOutput ? 1 : 0;
  };
  for (int i = 0; i < kDepth; ++i) {
    ComRef<IMFMediaEvent> event = wait_event(transform.get());
    ASSERT_TRUE(event);
    ASSERT_EQ(type_of(event.get()), static_cast<MediaEventType>(METransformNeedInput));
    ASSERT_EQ(transform->ProcessInput(0, inputs[i].get(), 0), S_OK);
  }
  // Input 0 becomes the one output there is room for, and its request comes
  // back; input 1 waits, held, until that output is taken.
  while (announced < 1 || requests < 1) {
    ComRef<IMFMediaEvent> event = wait_event(transform.get());
    ASSERT_TRUE(event);
    count(event.get());
  }
  ASSERT_EQ(transform->ProcessInput(0, inputs[kDepth].get(), 0), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(transform->processed.load(), 1);
  EXPECT_TRUE(posted_events(transform.get()).empty());  // nothing more asked for
  for (int i = 1; i <= kDepth; ++i) EXPECT_EQ(references_of(inputs[i].get()), 2u) << i;

  // Each output taken lets one more input through.
  for (int taken = 0; taken < kDepth + 1; ++taken) {
    ASSERT_EQ(take(transform.get()), std::optional<LONGLONG>(taken * 10));
    if (taken == kDepth) break;
    while (announced < taken + 2) {
      ComRef<IMFMediaEvent> event = wait_event(transform.get());
      ASSERT_TRUE(event);
      count(event.get());
    }
  }
  for (const ComRef<IMFSample> &input : inputs) EXPECT_EQ(references_of(input.get()), 1u);
}

TEST_F(AsyncEngine, FlushDropsQueuedInputAndTheInputBeingWorkedOn) {
  ComRef<ScriptedTransform> transform =
      platform::emu::make_com<ScriptedTransform>(PartScript{"one output per input"});
  IMFTransform *client = transform.get();
  std::vector<ComRef<IMFSample>> inputs = {sample_at(0), sample_at(1)};
  {
    PickupGate gate;
    ASSERT_EQ(client->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    for (const ComRef<IMFSample> &input : inputs) {
      ASSERT_EQ(client->ProcessInput(0, input.get(), 0), S_OK);
    }
    gate.wait_until_picked_up();
    posted_events(client);  // the start's requests, answered
    HRESULT flushed = E_FAIL;
    std::thread flusher([&] { flushed = client->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0); });
    // The flush asks for input again once it has emptied the queue; it returns
    // only after the thread has let go of the input it took.
    ComRef<IMFMediaEvent> request = wait_event(client);
    gate.open();
    flusher.join();
    ASSERT_TRUE(request);
    EXPECT_EQ(type_of(request.get()), static_cast<MediaEventType>(METransformNeedInput));
    EXPECT_EQ(flushed, S_OK);
  }
  EXPECT_EQ(transform->processed, 0);
  EXPECT_EQ(transform->flushes, 1);
  for (const ComRef<IMFSample> &input : inputs) EXPECT_EQ(references_of(input.get()), 1u);
  EXPECT_FALSE(take(client).has_value());
  EXPECT_EQ(posted_events(client), std::vector<MediaEventType>(kDepth - 1, METransformNeedInput));

  // The stream goes on.
  ComRef<IMFSample> next = sample_at(7);
  ASSERT_EQ(client->ProcessInput(0, next.get(), 0), S_OK);
  ComRef<IMFMediaEvent> event = wait_event(client);
  ASSERT_TRUE(event);
  EXPECT_EQ(type_of(event.get()), static_cast<MediaEventType>(METransformHaveOutput));
  EXPECT_EQ(take(client), std::optional<LONGLONG>(70));
}

TEST_F(AsyncEngine, InputIsLetGoOfBeforeItsOutputsAreAnnounced) {
  ComRef<ScriptedTransform> transform =
      platform::emu::make_com<ScriptedTransform>(PartScript{"two outputs per input", 2});
  IMFTransform *client = transform.get();
  ASSERT_EQ(client->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  posted_events(client);

  // The thread waits until the client has dropped its reference, so that the
  // engine's is the last; when it goes, the events posted so far are kept.
  std::promise<std::vector<MediaEventType>> released;
  std::future<std::vector<MediaEventType>> posted_at_release = released.get_future();
  {
    PickupGate gate;
    ComRef<IMFSample> input = sample_at(3);
    ComRef<ReleaseWatcher> watcher =
        platform::emu::make_com<ReleaseWatcher>([&] { released.set_value(posted_events(client)); });
    ASSERT_EQ(input->SetUnknown(kReleaseWatcherKey, watcher.get()), S_OK);
    ASSERT_EQ(client->ProcessInput(0, input.get(), 0), S_OK);
  }
  const std::vector<MediaEventType> early = posted_at_release.get();
  EXPECT_TRUE(early.empty());
  auto announced = std::count(early.begin(), early.end(), MediaEventType{METransformHaveOutput});
  while (announced < 2) {
    ComRef<IMFMediaEvent> event = wait_event(client);
    ASSERT_TRUE(event);
    announced += type_of(event.get()) == METransformHaveOutput ? 1 : 0;
  }
  EXPECT_EQ(take(client), std::optional<LONGLONG>(30));
  EXPECT_EQ(take(client), std::optional<LONGLONG>(31));
}

}  // namespace
}  // namespace quorix::test
