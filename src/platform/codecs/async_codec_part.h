// The codec half of an asynchronous transform: what happens to each input
// sample, at a drain and at a flush. The other half, AsyncTransformEngine,
// owns the thread, the queues, the requests for input and the events, and
// calls the part.
#pragma once

#include <utility>
#include <vector>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace platform::codecs {

// One unit of output: one METransformHaveOutput announces it and one
// ProcessOutput hands it out.
struct AsyncOutput {
  // A sample of the transform's own: a memory buffer (an encoder's packet)
  // or a texture of the bound device (a decoder's picture).
  ComRef<IMFSample> sample;
  // Instead of a sample, the output format changes at this point of the
  // stream: ProcessOutput answers MF_E_TRANSFORM_STREAM_CHANGE and the part
  // hears of it through output_format_changed, with `offered_type` (which
  // may be null when the part keeps the new format itself).
  bool format_change = false;
  ComRef<IMFMediaType> offered_type;

  static AsyncOutput of(ComRef<IMFSample> sample) {
    AsyncOutput output;
    output.sample = std::move(sample);
    return output;
  }
  static AsyncOutput new_format(ComRef<IMFMediaType> offered_type) {
    AsyncOutput output;
    output.format_change = true;
    output.offered_type = std::move(offered_type);
    return output;
  }
};

using AsyncOutputs = std::vector<AsyncOutput>;

class AsyncCodecPart {
 public:
  // On the engine's thread, one call at a time and never during flush().
  // The engine holds `input` for the length of the call and lets go of it
  // before it announces the outputs, so the part keeps no reference to it.
  // Zero, one or several outputs may be appended; they are announced in
  // order. A failure is posted as MEError after the outputs appended before it.
  virtual HRESULT process(IMFSample *input, AsyncOutputs &outputs) = 0;
  // On the engine's thread at a drain, after every input queued before it:
  // everything the part still holds becomes output. METransformDrainComplete
  // follows these outputs whatever the result.
  virtual HRESULT drain(AsyncOutputs &outputs) = 0;
  // On the client's thread at a flush, never during process() or drain():
  // forget every input held and every output not yet produced.
  virtual void flush() = 0;
  // On the client's thread, in the ProcessOutput that hands out a format
  // change, before it answers MF_E_TRANSFORM_STREAM_CHANGE, never during
  // process(), drain() or flush(): the part offers the new output type from
  // now on and forgets the current one.
  virtual void output_format_changed(IMFMediaType * /*offered_type*/) {}

 protected:
  ~AsyncCodecPart() = default;
};

}  // namespace platform::codecs
