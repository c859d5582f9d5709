// Taking one packet from the encoder, and choosing a new output type when
// the encoder signals a stream change.
#include <cstring>

#include "mfenc/event_waits.h"
#include "mfenc/messages.h"
#include "mfenc/operations.h"
#include "mfenc/output_sample_size.h"
#include "mfenc/sequence_header.h"
#include "mfhost/output_pull.h"
#include "mfhost/output_type_walk.h"
#include "mfhost/sample_time.h"

namespace quorix::mfenc {
namespace {

constexpr int kMaxRenegotiationsWithoutPacket = 4;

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

// Hands the sample's bytes to the host as a packet. False when there is
// nothing to hand out.
bool fill_packet(EncoderCore &core, IMFSample *sample, EncoderPacket &packet) {
  mfhost::SampleBytes bytes = mfhost::copy_sample_bytes(sample);
  if (!bytes.data) return false;
  packet.size = bytes.size;
  packet.data = bytes.data.release();
  core.stream_change_count = 0;
  UINT32 clean_point = 0;
  if (FAILED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean_point))) clean_point = 0;
  packet.keyframe = clean_point != 0 ? 1 : 0;
  packet.timestamp_us = mfhost::sample_time_us(sample);
  return true;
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

  mfhost::OutputPull pull;
  if (!pull.supply_sample(core.mft.get(), default_output_sample_size(core.width, core.height)))
    return -1;
  const HRESULT hr = pull.process(core.mft.get());
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return 0;
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
    pull.release();
    return renegotiate_output_type(core);
  }
  if (FAILED(hr) || !pull.sample()) return 0;
  return fill_packet(core, pull.sample(), *packet) ? 1 : 0;
}

}  // namespace quorix::mfenc
