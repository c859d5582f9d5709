#include "fakes/fake_decoders.h"

namespace quorix::fakes {
namespace {

platform::emu::TransformEntry decoder_entry(DecoderKind kind, int codec, int order) {
  platform::emu::TransformEntry entry;
  entry.category = MFT_CATEGORY_VIDEO_DECODER;
  entry.flags = kind == DecoderKind::kHardware ? MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE
                                               : MFT_ENUM_FLAG_SYNCMFT;
  entry.input_types = {{MFMediaType_Video, codec == 1 ? MFVideoFormat_HEVC : MFVideoFormat_H264}};
  entry.output_types = {{MFMediaType_Video, MFVideoFormat_NV12}};
  entry.friendly_name = L"fake decoder";
  entry.order = order;
  return entry;
}

}  // namespace

FakeDecoders::FakeDecoders() : hidden_(platform::emu::test::BuiltinFilter{}) {}

std::shared_ptr<FakeDecoderState> FakeDecoders::add(DecoderKind kind, int codec,
                                                    FakeDecoderScript script) {
  auto state = std::make_shared<FakeDecoderState>();
  state->script = std::move(script);
  auto entry = decoder_entry(kind, codec, next_order_++);
  entry.factory = [state](IMFTransform **transform) { return make_fake_decoder(state, transform); };
  transforms_.add(std::move(entry));
  return state;
}

void FakeDecoders::add_failing(DecoderKind kind, int codec) {
  auto entry = decoder_entry(kind, codec, next_order_++);
  entry.factory = [](IMFTransform **) { return E_FAIL; };
  transforms_.add(std::move(entry));
}

}  // namespace quorix::fakes
