// A scriptable encoder transform for the shim's control paths that real
// encoders cannot be made to take on demand: refusals, endless stream
// changes, chosen output types and sequence headers, chosen sample times,
// asynchronous events in any order. Test code only; never exported.
//
// The test and the fake share one FakeEncoderState. The fake runs on the
// encoder worker and the test reads or changes the state between calls, so
// the worker's hand-over orders every access.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace quorix::fakes {

// One entry of the fake's list of available output types.
struct FakeOutputType {
  std::vector<uint8_t> sequence_header;  // empty: the type has none
  bool accepted = true;                  // whether SetOutputType takes it
};

// How a fake behaves; fixed when it is made.
struct FakeEncoderScript {
  bool async = false;
  bool codec_api = true;                 // answers ICodecAPI
  bool reject_output_type = false;       // SetOutputType always fails
  bool reject_input_type = false;        // SetInputType always fails
  bool reject_default_stride = false;    // SetInputType fails while MF_MT_DEFAULT_STRIDE is set
  bool provides_samples = false;         // MFT_OUTPUT_STREAM_PROVIDES_SAMPLES
  DWORD output_buffer_size = 0;          // cbSize of GetOutputStreamInfo
  bool return_event_collection = false;  // hands an (empty) event collection with each output
  std::vector<uint8_t> sequence_header;  // on the current output type once one is set
  std::vector<FakeOutputType> available_output_types;
  // Asynchronous fakes: post METransformNeedInput / HaveOutput / DrainComplete
  // by themselves (need_input_on_start at each START_OF_STREAM, one HaveOutput
  // and one NeedInput per input, DrainComplete on a drain). Off: the test posts.
  bool auto_events = true;
  int need_input_on_start = 1;
};

class FakeEncoder;

// What the test steers and what the fake saw.
struct FakeEncoderState {
  FakeEncoderScript script;

  // Steering, read at each call.
  int not_accepting = 0;                // the next N ProcessInput answer MF_E_NOTACCEPTING
  HRESULT process_input_result = S_OK;  // a failure here fails every ProcessInput
  int stream_changes = 0;  // the next N ProcessOutput signal a stream change; -1: always
  std::optional<LONGLONG> output_time;  // sample time of every output instead of the input's
  bool output_without_time = false;     // outputs carry no sample time

  // What happened.
  int activations = 0;
  int alive = 0;  // fakes made and not yet destroyed
  std::vector<MFT_MESSAGE_TYPE> messages;
  bool device_manager_bound = false;
  struct Input {
    LONGLONG time = 0;
    LONGLONG duration = 0;
    UINT32 clean_point = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Input> inputs;
  int set_output_type_calls = 0;
  std::optional<UINT32> output_profile;
  std::optional<UINT32> output_bitrate;
  std::optional<UINT64> frame_rate;
  std::optional<UINT32> input_stride;  // MF_MT_DEFAULT_STRIDE of the input type that was taken
  bool input_type_set = false;
  std::optional<bool> low_latency;
  std::optional<UINT32> b_frames;
  int held_samples = 0;                // inputs taken and not yet returned as output
  DWORD supplied_buffer_capacity = 0;  // of the last output sample the caller supplied

  // Posts one event on the live asynchronous fake (no-op without one).
  void post_event(MediaEventType type);

  FakeEncoder *live = nullptr;  // set by the fake while it exists
};

// Makes a new fake sharing `state`; the factory of a registry entry.
HRESULT make_fake_encoder(const std::shared_ptr<FakeEncoderState> &state, IMFTransform **transform);

// The packet bytes a fake emits for its n-th input (0-based).
std::vector<uint8_t> fake_packet_bytes(int index);

}  // namespace quorix::fakes
