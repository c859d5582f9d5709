// Fake encoders in the platform's transform list for the length of a scope,
// with every built-in transform hidden, so the shim sees only what a test
// puts there. Test code only; never exported.
#pragma once

#include <memory>
#include <string>

#include "fakes/fake_encoder.h"
#include "platform/emu/testing/test_hooks.h"

namespace quorix::fakes {

enum class EncoderKind { kHardware, kSoftware };

class FakeEncoders {
 public:
  FakeEncoders();

  // Lists a fake encoder for `codec` (1 HEVC, else H.264); enumeration order
  // follows the order of the calls within each kind.
  std::shared_ptr<FakeEncoderState> add(EncoderKind kind, int codec, const std::wstring &name,
                                        FakeEncoderScript script = {});
  // Lists an encoder whose activation fails.
  void add_failing(EncoderKind kind, int codec, const std::wstring &name);

 private:
  platform::emu::test::ScopedHiddenBuiltins hidden_;
  platform::emu::test::ScopedTransforms transforms_;
  int next_order_ = 0;
};

}  // namespace quorix::fakes
