// Taking one output sample from a transform's stream 0: supplying the sample
// when the transform does not bring its own, one ProcessOutput call, and the
// current bytes of what came back copied into a heap block for the host.
// Everything the call hands back (the transform's own sample, an event
// collection) is owned here and released with the pull.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace quorix::mfhost {

class OutputPull {
 public:
  // Reads stream 0's description (a failure reads as all zero). Unless the
  // transform provides its samples (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES or
  // ..._CAN_PROVIDE_SAMPLES), makes a sample holding one memory buffer of the
  // stated size, or of `default_size` when it states 0. False when that
  // sample or its buffer cannot be made.
  bool supply_sample(IMFTransform *transform, DWORD default_size) noexcept;

  // ProcessOutput(0, 1, {stream 0, the supplied sample or none}, &status);
  // keeps what it handed back.
  HRESULT process(IMFTransform *transform) noexcept;

  // The sample holding output after process(): the supplied one or the
  // transform's own; null when there is none.
  IMFSample *sample() const noexcept { return result_; }

  // Releases the supplied sample, the transform's sample and the event
  // collection.
  void release() noexcept;

 private:
  ComRef<IMFSample> supplied_;
  ComRef<IMFSample> produced_;
  ComRef<IMFCollection> events_;
  IMFSample *result_ = nullptr;
};

// A heap block handed to the host, who releases it with free().
struct FreeBlock {
  void operator()(uint8_t *block) const noexcept { std::free(block); }
};
using HeapBlock = std::unique_ptr<uint8_t, FreeBlock>;

struct SampleBytes {
  HeapBlock data;  // null when there is nothing to hand out
  uint32_t size = 0;
};

// The sample's current bytes through ConvertToContiguousBuffer, copied into
// a new heap block. Empty when the sample gives no buffer, the lock fails,
// the length is 0 or the block cannot be allocated; the buffer is unlocked
// on every path after a successful lock.
SampleBytes copy_sample_bytes(IMFSample *sample) noexcept;

}  // namespace quorix::mfhost
