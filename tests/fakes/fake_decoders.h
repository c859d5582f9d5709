// Fake decoders in the platform's transform list for the length of a scope,
// with every built-in transform hidden, so the decoder shim sees only what a
// test puts there. Test code only; never exported.
#pragma once

#include <memory>
#include <string>

#include "fakes/fake_decoder.h"
#include "platform/emu/testing/test_hooks.h"

namespace quorix::fakes {

enum class DecoderKind { kHardware, kSoftware };

class FakeDecoders {
 public:
  FakeDecoders();

  // Lists a fake decoder for `codec` (1 HEVC, else H.264); enumeration order
  // follows the order of the calls within each kind.
  std::shared_ptr<FakeDecoderState> add(DecoderKind kind, int codec, FakeDecoderScript script = {});
  // Lists a decoder whose activation fails.
  void add_failing(DecoderKind kind, int codec);

 private:
  platform::emu::test::ScopedHiddenBuiltins hidden_;
  platform::emu::test::ScopedTransforms transforms_;
  int next_order_ = 0;
};

}  // namespace quorix::fakes
