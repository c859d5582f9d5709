// A scriptable video decoder transform for the decoder shim's control paths
// that real decoders cannot be made to take on demand: output types with any
// aperture blob (short ones included), output in system memory, endless
// refusals, failing input (and what an asynchronous decoder asks for after
// it), failing event waits, chosen output times. One picture comes out per
// access unit, in an NV12 texture of the bound device (or memory), filled
// with the unit's index. Test code only; never exported.
//
// An asynchronous fake holds one unit at a time: it asks for input
// (METransformNeedInput) at the start of a stream and when the picture of the
// last unit has been taken, and refuses input it did not ask for with
// MF_E_NOTACCEPTING, as hardware decoders do; a drain ends its stream's
// requests until the stream starts again.
//
// The fake runs on the test's thread (the decoder shim calls it there), so
// the test reads and steers its state between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace quorix::fakes {

// One entry of the fake's list of available output types.
struct FakeOutputOffer {
  GUID subtype = MFVideoFormat_NV12;
  UINT32 width = 64;
  UINT32 height = 48;
  std::vector<uint8_t> minimum_aperture;  // the blob as given (any length); empty: none
  std::vector<uint8_t> geometric_aperture;
  bool accepted = true;  // whether SetOutputType takes it
};

// An MFVideoArea blob: integer offsets and the area's size.
std::vector<uint8_t> video_area_blob(int16_t x, int16_t y, int32_t width, int32_t height);

// What an asynchronous fake does about the request a failed ProcessInput
// answered: the platform does not say.
enum class AfterFailedInput {
  kRequestStands,  // still waits for that unit and asks for nothing more
  kAsksAgain,      // counts the request answered and posts a new one
};

struct FakeDecoderScript {
  bool async = false;
  bool event_generator = true;  // asynchronous fakes answer IMFMediaEventGenerator
  bool reject_input_type = false;
  std::vector<FakeOutputOffer> output_types;  // empty: no output type offered
  bool system_memory = false;                 // pictures in memory buffers, not textures
  bool fail_event_wait = false;               // GetEvent fails
  AfterFailedInput after_failed_input = AfterFailedInput::kRequestStands;
};

struct FakeDecoderState {
  FakeDecoderScript script;

  // Steering, read at each call.
  // The next N ProcessInput answer MF_E_NOTACCEPTING; -1: always. An
  // asynchronous fake asks again after each.
  int not_accepting = 0;
  HRESULT process_input_result = S_OK;  // a failure here fails every ProcessInput
  std::vector<LONGLONG> failing_times;  // units of these sample times fail with E_FAIL
  std::optional<LONGLONG> output_time;  // sample time of every picture instead of the unit's
  bool output_without_time = false;

  // What happened.
  int activations = 0;
  std::vector<MFT_MESSAGE_TYPE> messages;
  struct Input {
    LONGLONG time = 0;
    LONGLONG duration = -1;
    UINT32 clean_point = 0;
    UINT32 discontinuity = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Input> inputs;
  int process_input_calls = 0;
  int refusals = 0;  // ProcessInput answered MF_E_NOTACCEPTING
  int process_output_calls = 0;
  std::optional<UINT64> input_frame_size;
  UINT32 input_interlace_mode = 0;
  int set_output_type_calls = 0;
};

// Makes a new fake sharing `state`; the factory of a registry entry.
HRESULT make_fake_decoder(const std::shared_ptr<FakeDecoderState> &state, IMFTransform **transform);

}  // namespace quorix::fakes
