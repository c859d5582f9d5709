// Moving access units in and pictures out: the output pull, receive and
// drain. With an asynchronous transform both receive and drain feed queued
// units against its requests (input_feed.cpp) before every wait for an
// event: a request may have come while no unit was queued, and then the
// transform waits for input and must not find the shim waiting for an event.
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

std::optional<MediaEventType> wait_event(VideoDecoderShim &decoder, DWORD flags) {
  return mfhost::next_event(decoder.event_generator.get(), flags);
}

void drain_completed(VideoDecoderShim &decoder) {
  decoder.draining = 0;
  decoder.input_requests.stream_ended = true;
}

int32_t receive_async(VideoDecoderShim &decoder, DecodedVideoFrame &record) {
  InputRequests &requests = decoder.input_requests;
  for (;;) {
    feed_queued_units(decoder);
    const bool starved = decoder.input_queue.empty();
    // A drained stream posts nothing more until it is restarted.
    if (starved && requests.stream_ended) return 0;
    // The transform waits for input the shim does not have: only events
    // already posted can come.
    const DWORD flags = starved && requests.unanswered > 0 ? MF_EVENT_FLAG_NO_WAIT : 0;
    const std::optional<MediaEventType> event = wait_event(decoder, flags);
    if (!event) return 0;
    switch (*event) {
      case METransformNeedInput:
        ++requests.unanswered;
        if (decoder.input_queue.empty()) return 0;
        break;
      case METransformHaveOutput:
        pull_output(decoder);
        if (hand_out(decoder, record)) return 1;
        break;
      case METransformDrainComplete:
        drain_completed(decoder);
        return hand_out(decoder, record) ? 1 : 0;
      default:
        break;
    }
  }
}

void drain_async(VideoDecoderShim &decoder) {
  // Every queued unit goes in before the drain command.
  for (int events = 0; events < kMaxDrainEvents; ++events) {
    feed_queued_units(decoder);
    if (decoder.input_queue.empty()) break;
    const std::optional<MediaEventType> event = wait_event(decoder, 0);
    if (!event) break;
    if (*event == METransformNeedInput)
      ++decoder.input_requests.unanswered;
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
      drain_completed(decoder);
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
    capture_frame(decoder, call.sample.get(), mfhost::sample_time_us(call.sample.get()));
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
    capture_frame(decoder, call.sample.get(), mfhost::sample_time_us(call.sample.get()));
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
