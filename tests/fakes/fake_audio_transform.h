// A scriptable audio transform (sync) for the AAC shims' control paths that
// the real AAC transforms do not take on demand: user data of any length on
// the output type, output types without rate or channels or of other
// subtypes, stream changes, refusals, chosen output blocks and times,
// activation failures. Test code only; never exported.
//
// It registers in the audio decoder or encoder category (every built-in
// transform hidden for the scope). The test and the fake share one
// FakeAudioState; the shims run on the test's thread, so calls order every
// access.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/emu/testing/test_hooks.h"
#include "platform/mf.h"

namespace quorix::fakes {

// One entry of the fake's list of available output types.
struct FakeAudioType {
  GUID subtype = GUID_NULL;
  std::optional<UINT32> sample_rate;  // absent: the type states none
  std::optional<UINT32> channels;
  bool accepted = true;  // whether SetOutputType takes it
};

struct FakeAudioScript {
  std::vector<FakeAudioType> output_types;
  // Offered instead once the fake has signalled a stream change.
  std::vector<FakeAudioType> output_types_after_change;
  bool reject_input_type = false;
  bool reject_output_type = false;
  // Written into the caller's output type object by SetOutputType.
  std::optional<std::vector<uint8_t>> output_user_data;
  bool provides_samples = false;  // MFT_OUTPUT_STREAM_PROVIDES_SAMPLES
  DWORD output_size = 0;          // cbSize of GetOutputStreamInfo
};

// A block the fake hands out at the next ProcessOutput.
struct FakeAudioBlock {
  std::vector<uint8_t> bytes;
  std::optional<LONGLONG> time;  // absent: the sample has no time
};

struct FakeAudioState {
  FakeAudioScript script;

  // Steering, read at each call.
  int not_accepting = 0;   // the next N ProcessInput answer MF_E_NOTACCEPTING
  int stream_changes = 0;  // the next N ProcessOutput signal a stream change
  std::deque<FakeAudioBlock> blocks;
  HRESULT process_output_result = S_OK;  // a failure here fails ProcessOutput

  // What happened.
  int alive = 0;
  std::vector<MFT_MESSAGE_TYPE> messages;
  struct Input {
    std::vector<uint8_t> bytes;
    std::optional<LONGLONG> time;
    std::optional<LONGLONG> duration;
  };
  std::vector<Input> inputs;
  // Attributes of the last input and output types taken.
  std::optional<std::vector<uint8_t>> input_user_data;
  std::optional<UINT32> input_rate, input_channels, input_bits, input_block_align,
      input_bytes_per_second, input_payload_type;
  std::optional<UINT32> output_rate, output_channels, output_bits, output_bytes_per_second,
      output_payload_type;
  GUID output_subtype = GUID_NULL;
  int set_output_type_calls = 0;
  bool supplied_sample = false;        // the caller gave a sample at the last ProcessOutput
  DWORD supplied_buffer_capacity = 0;  // of that sample
};

enum class AudioCategory { kDecoder, kEncoder };

// Fakes in the platform's transform list for the length of a scope, with
// every built-in transform hidden.
class FakeAudioTransforms {
 public:
  FakeAudioTransforms();

  std::shared_ptr<FakeAudioState> add(AudioCategory category, FakeAudioScript script);
  // Lists a transform whose activation fails.
  void add_failing(AudioCategory category);

 private:
  platform::emu::test::ScopedHiddenBuiltins hidden_;
  platform::emu::test::ScopedTransforms transforms_;
  int next_order_ = 0;
};

// A script that offers these output types, everything else as default.
FakeAudioScript offering(std::vector<FakeAudioType> types);

// A float output type of this format.
FakeAudioType float_type(std::optional<UINT32> rate, std::optional<UINT32> channels);

}  // namespace quorix::fakes
