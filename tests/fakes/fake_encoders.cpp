#include "fakes/fake_encoders.h"

namespace quorix::fakes {
namespace {

platform::emu::TransformEntry encoder_entry(EncoderKind kind, int codec, const std::wstring &name,
                                            int order) {
  platform::emu::TransformEntry entry;
  entry.category = MFT_CATEGORY_VIDEO_ENCODER;
  entry.flags = kind == EncoderKind::kHardware ? MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE
                                               : MFT_ENUM_FLAG_SYNCMFT;
  entry.input_types = {{MFMediaType_Video, MFVideoFormat_NV12}};
  entry.output_types = {{MFMediaType_Video, codec == 1 ? MFVideoFormat_HEVC : MFVideoFormat_H264}};
  entry.friendly_name = name;
  entry.order = order;
  return entry;
}

}  // namespace

FakeEncoders::FakeEncoders() : hidden_(platform::emu::test::BuiltinFilter{}) {}

std::shared_ptr<FakeEncoderState> FakeEncoders::add(EncoderKind kind, int codec,
                                                    const std::wstring &name,
                                                    FakeEncoderScript script) {
  auto state = std::make_shared<FakeEncoderState>();
  state->script = std::move(script);
  auto entry = encoder_entry(kind, codec, name, next_order_++);
  entry.factory = [state](IMFTransform **transform) { return make_fake_encoder(state, transform); };
  transforms_.add(std::move(entry));
  return state;
}

void FakeEncoders::add_failing(EncoderKind kind, int codec, const std::wstring &name) {
  auto entry = encoder_entry(kind, codec, name, next_order_++);
  entry.factory = [](IMFTransform **) { return E_FAIL; };
  transforms_.add(std::move(entry));
}

}  // namespace quorix::fakes
