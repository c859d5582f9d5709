// The texture paths' control paths: the submission of textures (shared NV12
// handles, the last texture again), the staging ring and its back-pressure,
// the set-up through device faults, the keyed mutex, the import cache and its
// routes, and the diagnostics' luma sums. Scripted fake encoders stand in
// where a path needs an encoder that holds its input on demand; the GPU side
// is the platform's own device every time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoder_fixture.h"
#include "fakes/fake_encoders.h"
#include "mfenc/encoder_record.h"
#include "platform/emu/testing/test_hooks.h"
#include "texture_fixture.h"

namespace quorix::test {
namespace {

using mfenc::GpuInput;
using mfenc::ImportCache;
using mfenc::ImportEntry;
using mfenc::StagingRing;

using fakes::EncoderKind;
using fakes::FakeEncoders;
using fakes::FakeEncoderScript;
using fakes::FakeEncoderState;
namespace emu_test = platform::emu::test;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr char kRingFull[] =
    "all 4 NV12 staging surfaces are still held by the MFT (back-pressure, drain and retry)";

std::string format(const char *format, auto... arguments) {
  char text[512];
  std::snprintf(text, sizeof text, format, arguments...);
  return text;
}

// An asynchronous fake that keeps every input until its output is taken, as
// a hardware encoder holds its surfaces: a host that never receives fills
// the ring.
struct HoldingRig {
  HoldingRig() {
    FakeEncoderScript script;
    script.async = true;
    state = fakes.add(EncoderKind::kHardware, 0, L"holding fake", script);
    encoder = create_encoder(0, kWidth, kHeight);
  }
  int32_t send(void *texture, int64_t timestamp = 0) {
    return quorix_shim_mfenc_send_d3d11_texture(encoder.get(), texture, timestamp, 0);
  }
  void receive_all() {
    while (receive(encoder.get()).result != 0) {
    }
  }
  const StagingRing &ring() const { return encoder->gpu_input.staging_ring; }
  FakeEncoders fakes;
  std::shared_ptr<FakeEncoderState> state;
  Encoder encoder;
};

// ---- texture submission -----------------------------------------------------------

TEST(TextureSubmission, NullArgumentsAndNoDeviceLeaveTheTextAlone) {
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  uint8_t small[4] = {};
  ASSERT_EQ(quorix_shim_mfenc_send_nv12(encoder.get(), small, 4, 0, 0), -1);
  const std::string text = last_error(encoder.get());
  ASSERT_FALSE(text.empty());
  TestTexture texture = test_texture(kWidth, kHeight, true, false, false);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11(encoder.get(), nullptr, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11(nullptr, texture.get(), 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11_texture(encoder.get(), nullptr, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11_texture(nullptr, texture.get(), 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_repeat_last(nullptr, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_invalidate_imports(nullptr), -1);
  EXPECT_EQ(last_error(encoder.get()), text);

  // The software encoder has no device: every texture path refuses.
  emu_test::ScopedHiddenBuiltins no_hardware(emu_test::is_hardware);
  Encoder software = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(software);
  ASSERT_EQ(quorix_shim_mfenc_has_d3d11(software.get()), 0);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11_texture(software.get(), texture.get(), 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11(software.get(), texture.get(), 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(software.get(), texture.get()), -1);
  EXPECT_EQ(last_error(software.get()), "");
}

TEST(TextureSubmission, AHandleTheEncoderDeviceCannotOpenIsExplained) {
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  // A descriptor that is no texture's (standard input), as a handle.
  void *not_a_texture = reinterpret_cast<void *>(static_cast<intptr_t>(0) + 1);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11(encoder.get(), not_a_texture, 0, 0), -1);
  EXPECT_EQ(last_error(encoder.get()),
            "OpenSharedResource1(capture handle)=0x80070057 -- most likely the handle is on a "
            "different adapter than the encoder device");
}

TEST(TextureSubmission, SharedNv12IsSubmittedAsItIsAndTheLastTextureCanBeSentAgain) {
  FakeEncoders fakes;
  FakeEncoderScript script;
  script.async = true;
  std::shared_ptr<FakeEncoderState> state = fakes.add(EncoderKind::kHardware, 0, L"fake", script);
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  ComRef<ID3D11Device> capture = host_device();
  std::vector<uint8_t> nv12(nv12_size(kWidth, kHeight), 0x5A);
  ComRef<ID3D11Texture2D> frame =
      nv12_texture(capture.get(), kWidth, kHeight, &nv12,
                   D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE);
  ASSERT_TRUE(frame);
  HANDLE handle = nt_handle_of(frame.get());

  ASSERT_EQ(quorix_shim_mfenc_send_d3d11(encoder.get(), handle, 1000, 1), 0);
  ASSERT_EQ(state->inputs.size(), 1u);
  EXPECT_EQ(state->inputs[0].time, 10000);
  EXPECT_EQ(state->inputs[0].clean_point, 1u);
  EXPECT_EQ(state->inputs[0].bytes, nv12);  // the texture's pixels, unconverted
  ID3D11Texture2D *last = encoder->gpu_input.last_submitted_texture.get();
  ASSERT_NE(last, nullptr);

  // Sent again: the same texture object, one reference of ours either way.
  ASSERT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 2000, 0), 0);
  ASSERT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 3000, 0), 0);
  EXPECT_EQ(encoder->gpu_input.last_submitted_texture.get(), last);
  ASSERT_EQ(state->inputs.size(), 3u);
  EXPECT_EQ(state->inputs[2].time, 30000);
  EXPECT_EQ(state->inputs[2].bytes, nv12);
  while (receive(encoder.get()).result == 1) {
  }
  last->AddRef();
  EXPECT_EQ(last->Release(), 1u);  // the encoder let go of its samples

  // A refusal is back-pressure with the texture's own text. (Each try takes
  // an input credit, refused or not.)
  state->not_accepting = 1;
  EXPECT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 4000, 0), 1);
  EXPECT_EQ(last_error(encoder.get()), "ProcessInput(texture)=MF_E_NOTACCEPTING (back-pressure)");
  state->process_input_result = E_FAIL;
  state->post_event(METransformNeedInput);
  EXPECT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 4000, 0), -1);
  EXPECT_EQ(last_error(encoder.get()), "ProcessInput(texture)=0x80004005");
  EXPECT_EQ(encoder->gpu_input.last_submitted_texture.get(), last);
  state->process_input_result = S_OK;

  // An NV12 frame from memory ends it.
  state->post_event(METransformNeedInput);
  ASSERT_EQ(quorix_shim_mfenc_send_nv12(encoder.get(), nv12.data(),
                                        static_cast<int32_t>(nv12.size()), 5000, 0),
            0);
  EXPECT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 6000, 0), -1);
  CloseHandle(handle);
}

// ---- the staging ring ----------------------------------------------------------------

TEST(StagingRing, AHostThatNeverReceivesMeetsBackPressureTwiceThenAForcedSlot) {
  HoldingRig rig;
  ASSERT_TRUE(rig.encoder);
  TestTexture texture = test_texture(kWidth, kHeight, true, true, false);
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_EQ(rig.send(texture.get(), frame), 0) << frame << ": " << last_error(rig.encoder.get());
    EXPECT_EQ(rig.ring().next_slot(), (frame + 1) % 4);
  }
  EXPECT_EQ(rig.state->held_samples, 4);
  ID3D11Texture2D *last = rig.encoder->gpu_input.last_submitted_texture.get();
  EXPECT_EQ(last, rig.ring().texture(3));

  // Every slot is held: back-pressure, twice, with nothing queued.
  for (int streak = 1; streak <= 2; ++streak) {
    EXPECT_EQ(rig.send(texture.get(), 4), 1);
    EXPECT_EQ(last_error(rig.encoder.get()), kRingFull);
    EXPECT_EQ(rig.ring().busy_streak(), streak);
    EXPECT_EQ(rig.state->inputs.size(), 4u);
  }
  // The third time a slot is forced: the first from the next slot (0) that
  // is not the last submitted texture, though the encoder still holds it.
  EXPECT_EQ(rig.send(texture.get(), 4), 0);
  EXPECT_EQ(rig.ring().busy_streak(), 0);
  EXPECT_EQ(rig.ring().next_slot(), 1);
  EXPECT_EQ(rig.encoder->gpu_input.last_submitted_texture.get(), rig.ring().texture(0));
  EXPECT_EQ(rig.state->inputs.size(), 5u);

  // Once the host receives, slots are idle again and the walk goes on.
  rig.receive_all();
  EXPECT_EQ(rig.send(texture.get(), 5), 0);
  EXPECT_EQ(rig.ring().next_slot(), 2);
  EXPECT_EQ(rig.ring().busy_streak(), 0);
}

TEST(StagingRing, TheLumaMeasureMeetsTheHeldRingLikeASend) {
  HoldingRig rig;
  ASSERT_TRUE(rig.encoder);
  TestTexture texture = test_texture(kWidth, kHeight, true, false, true);
  for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(rig.send(texture.get(), frame), 0);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(rig.encoder.get(), texture.get()), -1);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(rig.encoder.get(), texture.get()), -1);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(rig.encoder.get(), texture.get()),
            predicted_luma_sum(test_picture(kWidth, kHeight, true), kWidth, kHeight, false));
  EXPECT_EQ(rig.state->inputs.size(), 4u);  // the measure never reaches the encoder
}

struct RingSizeCase {
  const char *name;
  int fail_nv12_textures_from;  // 1-based; the encoder device's N-th NV12 texture fails
  int slots;                    // slots made once the fault is gone
};

class RingSize : public ::testing::TestWithParam<RingSizeCase> {};

TEST_P(RingSize, SetUpFaultsOfTheEncoderDevice) {
  const RingSizeCase &c = GetParam();
  std::optional<HoldingRig> rig;
  {
    emu_test::DeviceFaults faults;
    faults.fail_nv12_textures_from = c.fail_nv12_textures_from;
    emu_test::ScopedNewDeviceFaults faulty(faults);
    rig.emplace();
  }
  ASSERT_TRUE(rig->encoder);
  VideoEncoderShim &record = *rig->encoder;
  TestTexture texture = test_texture(kWidth, kHeight, true, false, false);
  const int made_with_fault = c.fail_nv12_textures_from - 1;
  if (made_with_fault < 2) {
    ASSERT_EQ(rig->send(texture.get()), -1);
    std::string reason;
    if (made_with_fault == 0) {
      UINT support = 0;
      record.binding.encoder_device->CheckFormatSupport(DXGI_FORMAT_NV12, &support);
      reason = format(
          "NV12 staging CreateTexture2D=0x8007000E (NV12 support=0x%X) -- the encoder device "
          "cannot allocate an NV12 render target",
          support);
    } else {
      reason = "only 1 NV12 staging slot(s) could be allocated; the texture path needs at least 2";
    }
    const GpuInput &gpu = record.gpu_input;
    const std::string text =
        format("mfenc_ensure_vp failed: %.127s (device=%p vdev=%p vp=%p nv12[0]=%p)",
               reason.c_str(), static_cast<void *>(record.binding.encoder_device.get()),
               static_cast<void *>(gpu.video_processing.video_device.get()),
               static_cast<void *>(gpu.video_processing.processor.get()),
               static_cast<void *>(gpu.staging_ring.texture(0)));
    EXPECT_EQ(last_error(rig->encoder.get()), text.substr(0, 223));
    // The next send goes on from the first empty slot.
    ASSERT_EQ(emu_test::set_device_faults(record.binding.encoder_device.get(), {}), S_OK);
  }
  for (int frame = 0; frame < c.slots; ++frame)
    ASSERT_EQ(rig->send(texture.get(), frame), 0) << last_error(rig->encoder.get());
  for (int slot = 0; slot < StagingRing::kSlots; ++slot)
    EXPECT_EQ(rig->ring().texture(slot) != nullptr, slot < c.slots) << slot;
  // Every slot made is held now; the ring never grows again.
  ASSERT_EQ(emu_test::set_device_faults(record.binding.encoder_device.get(), {}), S_OK);
  EXPECT_EQ(rig->send(texture.get()), 1);
  EXPECT_EQ(last_error(rig->encoder.get()), kRingFull);
  EXPECT_EQ(rig->ring().texture(3) != nullptr, c.slots == 4);
}

INSTANTIATE_TEST_SUITE_P(Table, RingSize,
                         ::testing::Values(RingSizeCase{"NoSlot", 1, 4},
                                           RingSizeCase{"OneSlot", 2, 4},
                                           RingSizeCase{"ThreeSlots", 4, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StagingRing, ABltFailureIsReportedAndTheRingMovesOn) {
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  emu_test::DeviceFaults faults;
  faults.video_processor_blt = E_FAIL;
  ASSERT_EQ(emu_test::set_device_faults(encoder->binding.encoder_device.get(), faults), S_OK);
  TestTexture texture = test_texture(kWidth, kHeight, true, false, false);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11_texture(encoder.get(), texture.get(), 0, 0), -1);
  EXPECT_EQ(last_error(encoder.get()), "imported OK, but VideoProcessorBlt=0x80004005");
  EXPECT_EQ(encoder->gpu_input.staging_ring.next_slot(), 1);
  EXPECT_EQ(encoder->gpu_input.last_submitted_texture.get(), nullptr);
}

// ---- the keyed mutex -----------------------------------------------------------------

TEST(KeyedMutex, AProducerHoldingItLongerThan8MsIsNotWaitedFor) {
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  TestTexture texture = test_texture(kWidth, kHeight, true, true, false);
  ComRef<IDXGIKeyedMutex> producer;
  ASSERT_EQ(static_cast<ID3D11Texture2D *>(texture.get())
                ->QueryInterface(IID_IDXGIKeyedMutex, producer.put_void()),
            S_OK);
  const int64_t expected =
      predicted_luma_sum(test_picture(kWidth, kHeight, true), kWidth, kHeight, true);

  // Held by the producer's device: the conversion runs without it and leaves
  // it to its owner.
  ASSERT_EQ(producer->AcquireSync(0, 0), S_OK);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get()), expected);
  ASSERT_NE(encoder->gpu_input.import_cache.entries[0].keyed_mutex, nullptr);
  EXPECT_EQ(producer->ReleaseSync(0), S_OK);

  // Free: the conversion takes it with key 0 and gives it back with key 0.
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get()), expected);
  EXPECT_EQ(producer->AcquireSync(0, 0), S_OK);
  EXPECT_EQ(producer->ReleaseSync(0), S_OK);
}

// ---- the import cache ------------------------------------------------------------------

TEST(ImportCache, FiveTexturesWalkTheFourEntriesAndInvalidateCountsThem) {
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(quorix_shim_mfenc_invalidate_imports(encoder.get()), 0);
  const ImportCache &cache = encoder->gpu_input.import_cache;
  std::vector<TestTexture> textures;
  for (int i = 0; i < 5; ++i)
    textures.push_back(test_texture(kWidth, kHeight, i % 2, false, false));
  auto source = [&](int entry) { return static_cast<void *>(cache.entries[entry].source.get()); };
  auto references = [](void *texture) {
    static_cast<IUnknown *>(texture)->AddRef();
    return static_cast<IUnknown *>(texture)->Release();
  };

  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), textures[i].get()), 0);
    EXPECT_EQ(source(i), textures[i].get());
  }
  // The same texture again is a hit: no reference, no entry, nothing moves.
  const ULONG held = references(textures[2].get());
  ASSERT_GE(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), textures[2].get()), 0);
  EXPECT_EQ(references(textures[2].get()), held);
  EXPECT_EQ(cache.next_entry, 0);

  // The fifth replaces the oldest and lets go of the first texture.
  EXPECT_EQ(references(textures[0].get()), 2u);
  ASSERT_GE(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), textures[4].get()), 0);
  EXPECT_EQ(source(0), textures[4].get());
  EXPECT_EQ(references(textures[0].get()), 1u);
  // The first one again is a new import, into the next entry.
  ASSERT_GE(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), textures[0].get()), 0);
  EXPECT_EQ(source(1), textures[0].get());
  EXPECT_EQ(cache.next_entry, 2);

  ASSERT_EQ(quorix_shim_mfenc_send_d3d11_texture(encoder.get(), textures[3].get(), 0, 1), 0);
  EXPECT_EQ(quorix_shim_mfenc_invalidate_imports(encoder.get()), 4);
  for (int entry = 0; entry < 4; ++entry) EXPECT_FALSE(cache.entries[entry].holds_import());
  EXPECT_EQ(cache.next_entry, 0);
  for (const TestTexture &texture : textures) EXPECT_EQ(references(texture.get()), 1u);
  EXPECT_EQ(quorix_shim_mfenc_repeat_last(encoder.get(), 1, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_invalidate_imports(encoder.get()), 0);

  // Two distinct textures converted: two imports.
  ASSERT_GE(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), textures[0].get()), 0);
  ASSERT_GE(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), textures[1].get()), 0);
  EXPECT_EQ(quorix_shim_mfenc_invalidate_imports(encoder.get()), 2);
}

// How a host texture reaches the encoder device, and the notes each way
// leaves in the last-error text.
struct RouteCase {
  const char *name;
  bool same_device;       // made on the encoder's device (the host gave it)
  UINT misc;              // sharing flags of the host texture
  bool rgba;              // R8G8B8A8 instead of B8G8R8A8
  HRESULT open_nt_fault;  // what the encoder device's OpenSharedResource1 answers
  int64_t result;         // -1, or 0 for a sum
  const char *notes;      // after the cross-device note when there is one
};

class ImportRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ImportRoute, NotesTheWayTheTextureWasOpened) {
  const RouteCase &c = GetParam();
  ComRef<ID3D11Device> host = host_device();
  Encoder encoder =
      create_encoder(0, kWidth, kHeight, 0, 0, 0, c.same_device ? host.get() : nullptr);
  ASSERT_TRUE(encoder);
  ID3D11Device *encoder_device = encoder->binding.encoder_device.get();
  ASSERT_EQ(encoder_device == host.get(), c.same_device);
  if (c.open_nt_fault != S_OK) {
    emu_test::DeviceFaults faults;
    faults.sharing.open_shared_resource1 = c.open_nt_fault;
    ASSERT_EQ(emu_test::set_device_faults(encoder_device, faults), S_OK);
  }
  const std::vector<uint8_t> picture = test_picture(kWidth, kHeight, true);
  ComRef<ID3D11Texture2D> texture =
      rgb_texture(host.get(), kWidth, kHeight, picture, c.rgba, c.misc);
  ASSERT_TRUE(texture);

  const int64_t sum = quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get());
  EXPECT_EQ(sum, c.result < 0 ? -1 : predicted_luma_sum(picture, kWidth, kHeight, !c.rgba));
  const std::string cross_device =
      c.same_device ? ""
                    : format("texture device=%p encoder device=%p (different)",
                             static_cast<void *>(host.get()), static_cast<void *>(encoder_device));
  EXPECT_EQ(last_error(encoder.get()), cross_device + c.notes);
  const ImportEntry &entry = encoder->gpu_input.import_cache.entries[0];
  if (c.result < 0) {
    EXPECT_FALSE(entry.holds_import());
  } else {
    EXPECT_EQ(entry.source.get(), texture.get());
    EXPECT_EQ(entry.opened.get() == texture.get(), c.same_device);
    EXPECT_EQ(entry.keyed_mutex != nullptr, (c.misc & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0);
  }
}

constexpr UINT kKeyedNt =
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
constexpr UINT kLegacy = D3D11_RESOURCE_MISC_SHARED;

INSTANTIATE_TEST_SUITE_P(
    Table, ImportRoute,
    ::testing::Values(RouteCase{"SameDevice", true, 0, false, S_OK, 0, ""},
                      RouteCase{"NtHandle", false, kKeyedNt, false, S_OK, 0, ""},
                      RouteCase{"NtHandleRgba", false, kKeyedNt, true, S_OK, 0, ""},
                      RouteCase{"NtFailsLegacyWorks", false, kLegacy, false, S_OK, 0,
                                "; CreateSharedHandle=0x80070057"},
                      RouteCase{"NtOpenFailsNoLegacy", false, kKeyedNt, false, E_HANDLE, -1,
                                "; OpenSharedResource1=0x80070006; GetSharedHandle=0x887A0001"},
                      RouteCase{"NotShareable", false, 0, false, S_OK, -1,
                                "; CreateSharedHandle=0x80070057; GetSharedHandle=0x887A0001"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImportCache, ATextureTheProcessorCannotReadIsDescribed) {
  ComRef<ID3D11Device> host = host_device();
  Encoder encoder = create_encoder(0, kWidth, kHeight, 0, 0, 0, host.get());
  ASSERT_TRUE(encoder);
  ComRef<ID3D11Texture2D> nv12 = nv12_texture(host.get(), kWidth, kHeight, nullptr, 0);
  ASSERT_TRUE(nv12);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11_texture(encoder.get(), nv12.get(), 0, 0), -1);
  EXPECT_EQ(last_error(encoder.get()),
            "imported OK, but CreateVideoProcessorInputView=0x80070057 (fmt=103 64x48 misc=0x0 "
            "bind=0x20)");
  EXPECT_FALSE(encoder->gpu_input.import_cache.entries[0].holds_import());
  EXPECT_EQ(encoder->gpu_input.import_cache.next_entry, 0);
}

// ---- the diagnostics' luma sums -----------------------------------------------------

struct LumaCase {
  int32_t width, height;
  bool pattern, keyed_nt, rgba;
};

class LumaSum : public ::testing::TestWithParam<LumaCase> {};

TEST_P(LumaSum, EqualsWhatTheLibrarysOwnConverterPredicts) {
  const LumaCase &c = GetParam();
  Encoder encoder = create_encoder(0, c.width, c.height);
  ASSERT_TRUE(encoder);
  TestTexture texture = test_texture(c.width, c.height, c.pattern, c.keyed_nt, c.rgba);
  ASSERT_TRUE(texture);
  const int64_t expected =
      predicted_luma_sum(test_picture(c.width, c.height, c.pattern), c.width, c.height, !c.rgba);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get()), expected);
  // Again: the same import, the next slot.
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get()), expected);
  EXPECT_EQ(encoder->gpu_input.import_cache.next_entry, 1);
  EXPECT_EQ(encoder->gpu_input.staging_ring.next_slot(), 2);
  EXPECT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, LumaSum,
                         ::testing::Values(LumaCase{64, 48, true, false, false},
                                           LumaCase{64, 48, true, true, true},
                                           LumaCase{33, 17, true, true, false},
                                           LumaCase{33, 17, false, false, true},
                                           LumaCase{1279, 719, true, false, true},
                                           LumaCase{1280, 720, true, true, false}));

TEST(TestTextures, HoldTheDocumentedPicture) {
  struct Case {
    int32_t width, height, pattern, keyed_nt, rgba;
    DXGI_FORMAT format;
    UINT misc;
  };
  const Case cases[] = {
      {2, 2, 1, 0, 0, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_RESOURCE_MISC_SHARED},
      {300, 21, 1, 1, 0, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt},
      {5, 3, 0, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, kKeyedNt},
  };
  for (const Case &c : cases) {
    TestTexture texture(
        c.rgba || c.keyed_nt
            ? quorix_shim_mfenc_test_shared_fmt(c.width, c.height, c.pattern, c.keyed_nt, c.rgba)
            : quorix_shim_mfenc_test_shared_bgra(c.width, c.height, c.pattern));
    ASSERT_TRUE(texture);
    auto *object = static_cast<ID3D11Texture2D *>(texture.get());
    D3D11_TEXTURE2D_DESC desc{};
    object->GetDesc(&desc);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.MiscFlags, c.misc);
    EXPECT_EQ(desc.BindFlags, 0x28u);
    // Read back on its own device.
    ComRef<ID3D11Device> device;
    object->GetDevice(device.put());
    ComRef<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.put());
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComRef<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, staging.put()), S_OK);
    context->CopyResource(staging.get(), object);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const std::vector<uint8_t> expected = test_picture(c.width, c.height, c.pattern);
    for (int y = 0; y < c.height; ++y)
      EXPECT_EQ(0, std::memcmp(static_cast<uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                               expected.data() + static_cast<size_t>(y) * c.width * 4,
                               static_cast<size_t>(c.width) * 4))
          << "row " << y;
    context->Unmap(staging.get(), 0);
  }
  // The documented examples: (2, 1) is 03 01 02 FF; (300, 20) is 40 14 2C FF.
  const std::vector<uint8_t> picture = test_picture(301, 21, true);
  EXPECT_EQ(0, std::memcmp(&picture[(1 * 301 + 2) * 4], "\x03\x01\x02\xFF", 4));
  EXPECT_EQ(0, std::memcmp(&picture[(20 * 301 + 300) * 4], "\x40\x14\x2C\xFF", 4));
  // Sides no device makes are refused before the picture is allocated.
  for (const auto &[width, height] : {std::pair{0, 4}, std::pair{4, -1}, std::pair{16385, 2},
                                      std::pair{100000, 100000}, std::pair{-65536, -65536}})
    EXPECT_EQ(quorix_shim_mfenc_test_shared_fmt(width, height, 1, 1, 1), nullptr)
        << width << "x" << height;
  quorix_shim_mfenc_test_texture_release(nullptr);
  quorix_shim_mfenc_test_device_release(nullptr);
  void *device = quorix_shim_mfenc_test_plain_device();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(static_cast<ID3D11Device *>(device)->GetCreationFlags(),
            static_cast<UINT>(D3D11_CREATE_DEVICE_BGRA_SUPPORT));
  quorix_shim_mfenc_test_device_release(device);
}

}  // namespace
}  // namespace quorix::test
