// What the AAC decoder and encoder share: the process-wide start-up count,
// the decoder's debug lines, the transform search, the float output choice,
// and the receiving of one block.
#pragma once

#include <cstdint>

#include "mfaac/records.h"
#include "mfhost/diagnostic_log.h"
#include "mfhost/output_pull.h"
#include "mfhost/startup_count.h"

namespace quorix::mfaac {

// Media Foundation start-ups of the AAC handles, decoder and encoder
// together, made on any thread; atomic, so none is lost.
inline constinit mfhost::StartupCount mf_startup_count;

// The decoder's debug lines (MFAAC_DEBUG).
inline constinit mfhost::DiagnosticLog decoder_log{"MFAAC_DEBUG"};

// The first transform of `category` taking audio `input` to audio `output`
// that activates, or null.
ComRef<IMFTransform> mfaac_find_transform(REFGUID category, REFGUID input, REFGUID output) noexcept;

// Sets the first float output type the transform offers and accepts; the
// type's rate and channel count replace the handle's where it states them,
// the defaults stay where it does not. False when no float type was set.
bool mfaac_select_float_output(AacDecoderShim &decoder, uint32_t default_rate,
                               uint32_t default_channels) noexcept;

// One block from the transform (the procedure both receives share).
struct ReceivedBlock {
  mfhost::HeapBlock data;
  uint32_t size = 0;
  int64_t pts = 0;  // microseconds; 0 when the sample has no time
};

enum class ReceiveOutcome {
  kBlock,         // `block` holds one
  kNothing,       // no input to work on, a failure, an empty sample or no memory
  kStreamChange,  // the output type must be chosen again
  kNoSample,      // the output sample could not be made
};

struct ReceiveOptions {
  DWORD default_size;       // of the supplied sample when the transform states none
  bool logs_debug_lines;    // the decoder's ProcessOutput line
  bool stream_change_case;  // MF_E_TRANSFORM_STREAM_CHANGE answered as such (decoder)
};

ReceiveOutcome receive_block(IMFTransform *transform, const ReceiveOptions &options,
                             ReceivedBlock &block) noexcept;

// Sends BEGIN_STREAMING then START_OF_STREAM, results ignored.
void start_streaming(IMFTransform *transform) noexcept;

// Drain and destroy of either kind of handle: they touch the core only, so
// a handle of one kind given to the other kind's export works too.
int32_t drain_shim(void *handle) noexcept;
void destroy_shim(void *handle) noexcept;

// Whether a transform of the kind can be created; leaves the count as it was.
int32_t transform_exists(REFGUID category, REFGUID input, REFGUID output) noexcept;

}  // namespace quorix::mfaac
