// Taking one packet from the encoder, and choosing a new output type when
// the encoder signals a stream change.
#include <cstdlib>
#include <cstring>

#include "mfenc/event_waits.h"
#include "mfenc/messages.h"
#include "mfenc/operations.h"
#include "mfenc/output_sample_size.h"
#include "mfenc/sequence_header.h"
#include "mfhost/output_type_walk.h"
#include "mfhost/sample_time.h"

namespace quorix::mfenc {
namespace {

constexpr int kMaxRenegotiationsWithoutPacket = 4;
constexpr DWORD kEncoderProvidesSamples =
    MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES;

int32_t renegotiate_output_type(EncoderCore &core) {
  if (core.stream_change_count >= kMaxRenegotiationsWithoutPacket) {
    core.import_error.set(messages::kEndlessStreamChange, core.stream_change_count);
    return 0;
  }
  ++core.stream_change_count;
  const bool accepted = mfhost::walk_output_types(core.mft.get(), [&](IMFMediaType *type) {
    if (FAILED(core.mft->SetOutputType(0, type, 0))) return mfhost::WalkStep::kNext;
    read_sequence_header(type, core);
    return mfhost::WalkStep::kStop;
  });
  if (!accepted) core.import_error.set(messages::kNoOutputTypeAccepted);
  return 2;
}

// A sample for the encoder to fill when it does not bring its own.
bool make_output_sample(DWORD size, ComRef<IMFSample> &sample) {
  ComRef<IMFSample> made;
  if (FAILED(MFCreateSample(made.put())) || !made) return false;
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(MFCreateMemoryBuffer(size, buffer.put())) || !buffer) return false;
  made->AddBuffer(buffer.get());
  sample = std::move(made);
  return true;
}

// Copies the sample's bytes into a new heap block for the host. False when
// there is nothing to hand out.
bool fill_packet(EncoderCore &core, IMFSample *sample, EncoderPacket &packet) {
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(sample->ConvertToContiguousBuffer(buffer.put())) || !buffer) return false;
  BYTE *bytes = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&bytes, nullptr, &length))) return false;
  if (length != 0 && bytes) {
    if (auto *copy = static_cast<uint8_t *>(std::malloc(length))) {
      std::memcpy(copy, bytes, length);
      packet.data = copy;
      packet.size = length;
      core.stream_change_count = 0;
      UINT32 clean_point = 0;
      if (FAILED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean_point))) clean_point = 0;
      packet.keyframe = clean_point != 0 ? 1 : 0;
      LONGLONG time = 0;
      if (SUCCEEDED(sample->GetSampleTime(&time)))
        packet.timestamp_us = mfhost::to_timestamp_us(time);
    }
  }
  buffer->Unlock();
  return packet.data != nullptr;
}

}  // namespace

int32_t receive_packet(VideoEncoderShim *encoder, EncoderPacket *packet) noexcept {
  if (!encoder || !packet) return -1;
  std::memset(packet, 0, sizeof *packet);
  EncoderCore &core = encoder->core;
  if (core.fault_mode == FaultMode::kNoOutput) return 0;
  if (core.async) {
    pump_events(core);
    if (core.credits.have_output <= 0) return 0;
    --core.credits.have_output;
  }

  MFT_OUTPUT_STREAM_INFO info{};
  if (FAILED(core.mft->GetOutputStreamInfo(0, &info))) info = MFT_OUTPUT_STREAM_INFO{};
  ComRef<IMFSample> supplied;
  if ((info.dwFlags & kEncoderProvidesSamples) == 0) {
    DWORD size =
        info.cbSize != 0 ? info.cbSize : default_output_sample_size(core.width, core.height);
    if (!make_output_sample(size, supplied)) return -1;
  }

  MFT_OUTPUT_DATA_BUFFER output{};
  output.dwStreamID = 0;
  output.pSample = supplied.get();
  DWORD status = 0;
  HRESULT hr = core.mft->ProcessOutput(0, 1, &output, &status);
  // Whatever came back is ours to release: the encoder's own sample, and any
  // event collection.
  ComRef<IMFSample> produced;
  if (output.pSample && output.pSample != supplied.get())
    produced = ComRef<IMFSample>::attach(output.pSample);
  ComRef<IMFCollection> events = ComRef<IMFCollection>::attach(output.pEvents);
  IMFSample *result = output.pSample;

  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return 0;
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
    produced.reset();
    supplied.reset();
    events.reset();
    return renegotiate_output_type(core);
  }
  if (FAILED(hr) || !result) return 0;
  return fill_packet(core, result, *packet) ? 1 : 0;
}

}  // namespace quorix::mfenc
