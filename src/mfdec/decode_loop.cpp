// Moving access units in and pictures out: the output pull, the input feed
// of an asynchronous transform, receive and drain.
//
// An asynchronous transform asks for each unit with METransformNeedInput. A
// request that comes while no unit is queued is kept as a credit, and the
// next receive or drain feeds the oldest queued unit against it before it
// waits for an event: otherwise the transform would wait for input and the
// shim for an event. After a finished drain the transform asks for nothing
// until its stream starts again, so the shim restarts it before the next unit
// and marks that unit as the first after a discontinuity.
#include <cstring>

#include "mfdec/decoder_log.h"
#include "mfdec/messages.h"
#include "mfdec/operations.h"
#include "mfhost/event_pump.h"
#include "mfhost/hresult_text.h"
#include "mfhost/sample_time.h"

namespace quorix::mfdec {
namespace {

using mfhost::hresult_bits;

// Events read in each phase of an asynchronous drain, and output calls of a
// synchronous one, before it gives up.
constexpr int kMaxDrainEvents = 8192;
constexpr int kMaxDrainOutputCalls = 4096;

// The oldest captured frame into the host's record; false when none waits.
bool hand_out(VideoDecoderShim &decoder, DecodedVideoFrame &record) {
  if (decoder.frame_queue.empty()) return false;
  CapturedFrame &frame = decoder.frame_queue.front();
  record.shared_handle = std::exchange(frame.shared_handle, nullptr);
  record.texture = frame.texture.detach();
  record.width = frame.width;
  record.height = frame.height;
  record.reserved = 0;
  record.crop_x = frame.crop_x;
  record.crop_y = frame.crop_y;
  record.timestamp_us = frame.timestamp_us;
  decoder.frame_queue.pop_front();
  return true;
}

// The picture's time in microseconds, 0 when it has none.
int64_t timestamp_of(IMFSample *sample) {
  LONGLONG time = 0;
  return SUCCEEDED(sample->GetSampleTime(&time)) ? mfhost::to_timestamp_us(time) : 0;
}

// One ProcessOutput without a sample of ours. What the transform hands back
// (its sample, an event collection) is ours to release.
struct OutputCall {
  HRESULT result = S_OK;
  ComRef<IMFSample> sample;
  ComRef<IMFCollection> events;
};

OutputCall call_process_output(IMFTransform *transform) {
  MFT_OUTPUT_DATA_BUFFER output{};
  output.dwStreamID = 0;
  DWORD status = 0;
  OutputCall call;
  call.result = transform->ProcessOutput(0, 1, &output, &status);
  call.sample = ComRef<IMFSample>::attach(output.pSample);
  call.events = ComRef<IMFCollection>::attach(output.pEvents);
  return call;
}

// The output type is chosen again: 0 when one was taken, else -1.
int32_t choose_output_type_again(VideoDecoderShim &decoder) {
  decoder.output_type_set = 0;
  return select_output_type(decoder);
}

// Offers the oldest queued unit against a request of the transform.
void feed_input(VideoDecoderShim &decoder) {
  if (decoder.input_queue.empty()) return;
  ComRef<IMFSample> sample = std::move(decoder.input_queue.front());
  decoder.input_queue.pop_front();
  if (decoder.discontinuity_pending) {
    sample->SetUINT32(MFSampleExtension_Discontinuity, 1);
    decoder.discontinuity_pending = false;
  }
  const HRESULT hr = decoder.transform->ProcessInput(0, sample.get(), 0);
  // Refused or failed, the unit is not queued again. A failed one did not
  // answer the request, which stands.
  if (FAILED(hr) && hr != MF_E_NOTACCEPTING) {
    decoder_log.always(messages::kFeedProcessInput, hresult_bits(hr));
    ++decoder.credits.need_input;
  }
}

// After a finished drain the transform waits for a new stream before it asks
// for input: start one, and forget requests of the old one.
void restart_drained_stream(VideoDecoderShim &decoder) {
  if (!decoder.credits.stream_ended) return;
  decoder.credits = {};
  decoder.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  decoder.discontinuity_pending = true;
}

// Queued units go in against the requests kept as credits.
void feed_against_credits(VideoDecoderShim &decoder) {
  if (decoder.input_queue.empty()) return;
  restart_drained_stream(decoder);
  while (decoder.credits.need_input > 0 && !decoder.input_queue.empty()) {
    --decoder.credits.need_input;
    feed_input(decoder);
  }
}

std::optional<MediaEventType> wait_event(VideoDecoderShim &decoder, DWORD flags) {
  return mfhost::next_event(decoder.event_generator.get(), flags);
}

int32_t receive_async(VideoDecoderShim &decoder, DecodedVideoFrame &record) {
  for (;;) {
    feed_against_credits(decoder);
    const bool starved = decoder.input_queue.empty();
    // A drained stream posts nothing more until it is restarted.
    if (starved && decoder.credits.stream_ended) return 0;
    // The transform waits for input the shim does not have: only events
    // already posted can come.
    const DWORD flags = starved && decoder.credits.need_input > 0 ? MF_EVENT_FLAG_NO_WAIT : 0;
    const std::optional<MediaEventType> event = wait_event(decoder, flags);
    if (!event) return 0;
    switch (*event) {
      case METransformNeedInput:
        if (decoder.input_queue.empty()) {
          ++decoder.credits.need_input;
          return 0;
        }
        feed_input(decoder);
        break;
      case METransformHaveOutput:
        pull_output(decoder);
        if (hand_out(decoder, record)) return 1;
        break;
      case METransformDrainComplete:
        decoder.draining = 0;
        decoder.credits.stream_ended = 1;
        return hand_out(decoder, record) ? 1 : 0;
      default:
        break;
    }
  }
}

void drain_async(VideoDecoderShim &decoder) {
  feed_against_credits(decoder);
  for (int events = 0; !decoder.input_queue.empty() && events < kMaxDrainEvents; ++events) {
    const std::optional<MediaEventType> event = wait_event(decoder, 0);
    if (!event) break;
    if (*event == METransformNeedInput)
      feed_input(decoder);
    else if (*event == METransformHaveOutput)
      pull_output(decoder);
  }
  decoder.transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  decoder.draining = 1;
  for (int events = 0; events < kMaxDrainEvents; ++events) {
    const std::optional<MediaEventType> event = wait_event(decoder, 0);
    if (!event) break;
    if (*event == METransformHaveOutput) {
      pull_output(decoder);
    } else if (*event == METransformDrainComplete) {
      decoder.draining = 0;
      decoder.credits.stream_ended = 1;
      break;
    }
  }
}

void drain_sync(VideoDecoderShim &decoder) {
  decoder.transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  decoder.draining = 1;
  for (int calls = 0; calls < kMaxDrainOutputCalls; ++calls) {
    OutputCall call = call_process_output(decoder.transform.get());
    if (call.result == MF_E_TRANSFORM_NEED_MORE_INPUT) break;
    if (call.result == MF_E_TRANSFORM_STREAM_CHANGE) {
      call = {};
      if (choose_output_type_again(decoder) == 0) start_streaming(decoder);
      continue;
    }
    if (FAILED(call.result) || !call.sample) break;
    capture_frame(decoder, call.sample.get(), timestamp_of(call.sample.get()));
  }
}

}  // namespace

void pull_output(VideoDecoderShim &decoder) noexcept {
  OutputCall call = call_process_output(decoder.transform.get());
  if (call.result == MF_E_TRANSFORM_STREAM_CHANGE) {
    call = {};
    const int32_t selected = choose_output_type_again(decoder);
    decoder_log.debug(messages::kStreamChange, selected);
    if (selected == 0) start_streaming(decoder);
    return;
  }
  if (call.result == MF_E_TRANSFORM_NEED_MORE_INPUT) return;
  if (SUCCEEDED(call.result) && call.sample) {
    capture_frame(decoder, call.sample.get(), timestamp_of(call.sample.get()));
    return;
  }
  decoder_log.debug(messages::kProcessOutput, hresult_bits(call.result),
                    static_cast<void *>(call.sample.get()));
}

int32_t receive_frame(VideoDecoderShim *decoder, DecodedVideoFrame *frame) noexcept {
  if (!decoder || !frame) return -1;
  std::memset(frame, 0, sizeof *frame);
  if (hand_out(*decoder, *frame)) return 1;
  if (decoder->async) return receive_async(*decoder, *frame);
  pull_output(*decoder);
  return hand_out(*decoder, *frame) ? 1 : 0;
}

int32_t drain_decoder(VideoDecoderShim *decoder) noexcept {
  if (!decoder) return -1;
  if (decoder->async)
    drain_async(*decoder);
  else
    drain_sync(*decoder);
  return 0;
}

}  // namespace quorix::mfdec
