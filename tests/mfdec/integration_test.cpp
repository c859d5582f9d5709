// The shim on the real decoders (the device-bound asynchronous one and the
// synchronous software one), on streams made by ffmpeg with libx264 and
// libx265, judged by ffmpeg's own decode of the same streams: every picture
// mapped, cropped and compared byte for byte, with the time of its unit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/com_ref.h"
#include "decoder_fixture.h"
#include "platform/d3d11_1.h"
#include "platform/emu/testing/test_hooks.h"
#include "support/child_process.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

using platform::emu::test::is_hardware;
using platform::emu::test::ScopedHiddenBuiltins;

// The decoder kinds: which the shim finds first, and which is left when the
// device-bound ones are hidden.
enum class Kind { kDeviceBound, kSoftware };

std::string kind_name(Kind kind) {
  return kind == Kind::kDeviceBound ? "DeviceBound" : "Software";
}

// Hides the device-bound decoders for the software kind.
struct KindScope {
  explicit KindScope(Kind kind) {
    if (kind == Kind::kSoftware) hidden = std::make_unique<ScopedHiddenBuiltins>(is_hardware);
  }
  std::unique_ptr<ScopedHiddenBuiltins> hidden;
};

const StreamRecipe kFullHd{"h264_1080p", 0, 1920, 1080, 3};
const StreamRecipe kOddHevc{"hevc_1279x719", 1, 1279, 719, 4};
const StreamRecipe kBFrames{"h264_bframes", 0, 320, 240, 12, 2, 6};
const StreamRecipe kHevcBFrames{"hevc_bframes", 1, 256, 144, 8, 3};
const StreamRecipe kSmall{"h264_176x144", 0, 176, 144, 4};

struct StreamCase {
  const char *name;
  std::vector<StreamRecipe> parts;  // two parts of different sizes: a resolution change
  int32_t create_width;             // the size the host passes (0: unknown)
  int32_t create_height;
  UINT texture_width = 0;  // of the last part's frames (0: not checked)
  UINT texture_height = 0;
  int crop_x = 0;
  int crop_y = 0;
};

class PlainHostLoop : public ::testing::TestWithParam<std::tuple<Kind, StreamCase>> {};

TEST_P(PlainHostLoop, EveryPictureMatchesFfmpegWithItsTime) {
  const auto &[kind, c] = GetParam();
  TestStream stream = test_stream(c.parts[0]);
  for (size_t part = 1; part < c.parts.size(); ++part)
    stream = concatenated(stream, test_stream(c.parts[part]));
  ASSERT_FALSE(stream.units.empty());
  KindScope scope(kind);
  Decoder decoder = create_decoder(stream.codec, c.create_width, c.create_height);
  ASSERT_TRUE(decoder);
  const std::vector<SeenFrame> seen = decode_plainly(decoder.get(), stream.units);
  expect_same_pictures(seen, stream);
  if (c.texture_width && !seen.empty()) {
    // Surfaces are aligned as hardware aligns them; the display area is the
    // stream's cropping window.
    EXPECT_EQ(seen.back().texture_width, c.texture_width);
    EXPECT_EQ(seen.back().texture_height, c.texture_height);
    EXPECT_EQ(seen.back().crop_x, c.crop_x);
    EXPECT_EQ(seen.back().crop_y, c.crop_y);
  }
}

const StreamCase kStreamCases[] = {
    {"FullHd", {kFullHd}, 1920, 1080, 1920, 1088},
    // 4:2:0 crops in steps of two: ffmpeg codes 1279x719 as 1278x718 in 1280x720.
    {"OddSizeHevc", {kOddHevc}, 1279, 719, 1280, 720},
    {"BFrames", {kBFrames}, 320, 240},
    {"HevcBFramesSizeUnknown", {kHevcBFrames}, 0, 0},
    {"ResolutionChange", {kSmall, kBFrames}, 176, 144, 320, 240},
};

INSTANTIATE_TEST_SUITE_P(Streams, PlainHostLoop,
                         ::testing::Combine(::testing::Values(Kind::kDeviceBound, Kind::kSoftware),
                                            ::testing::ValuesIn(kStreamCases)),
                         [](const auto &info) {
                           return kind_name(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

class BothKinds : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, BothKinds, ::testing::Values(Kind::kDeviceBound, Kind::kSoftware),
                         [](const auto &info) { return kind_name(info.param); });

// Decode, drain, decode, drain: the second half starts at a key frame and
// decodes as if the stream had not stopped.
TEST_P(BothKinds, DecodesAgainAfterADrain) {
  const TestStream &stream = test_stream(kBFrames);
  size_t half = 1;
  while (half < stream.units.size() && !stream.units[half].key) ++half;
  ASSERT_LT(half, stream.units.size());
  KindScope scope(GetParam());
  Decoder decoder = create_decoder(0, 320, 240);
  ASSERT_TRUE(decoder);
  const std::vector<AccessUnit> first(stream.units.begin(), stream.units.begin() + half);
  const std::vector<AccessUnit> second(stream.units.begin() + half, stream.units.end());
  std::vector<SeenFrame> seen = decode_plainly(decoder.get(), first);
  EXPECT_EQ(seen.size(), half);
  const std::vector<SeenFrame> more = decode_plainly(decoder.get(), second, half);
  seen.insert(seen.end(), more.begin(), more.end());
  expect_same_pictures(seen, stream);
}

// Every unit goes in before the first receive: a synchronous decoder
// refuses while a picture waits, and send takes the picture and offers again.
TEST_P(BothKinds, EveryUnitBeforeAnyReceive) {
  const TestStream &stream = test_stream(kBFrames);
  KindScope scope(GetParam());
  Decoder decoder = create_decoder(0, 320, 240);
  ASSERT_TRUE(decoder);
  for (size_t i = 0; i < stream.units.size(); ++i)
    ASSERT_EQ(quorix_shim_mfdec_send(decoder.get(), stream.units[i].bytes.data(),
                                     static_cast<int32_t>(stream.units[i].bytes.size()),
                                     unit_timestamp(i), stream.units[i].key),
              0);
  EXPECT_EQ(quorix_shim_mfdec_drain(decoder.get()), 0);
  std::vector<SeenFrame> seen;
  receive_all(decoder.get(), seen);
  expect_same_pictures(seen, stream);
}

// Destroy with decoded frames still queued closes their handles and
// releases their textures: the process has the descriptors it had before.
TEST_P(BothKinds, DestroyWithFramesQueuedGivesThemBack) {
  const TestStream &stream = test_stream(kSmall);
  KindScope scope(GetParam());
  const int before = open_descriptors();
  {
    Decoder decoder = create_decoder(0, 176, 144);
    ASSERT_TRUE(decoder);
    for (size_t i = 0; i < stream.units.size(); ++i)
      quorix_shim_mfdec_send(decoder.get(), stream.units[i].bytes.data(),
                             static_cast<int32_t>(stream.units[i].bytes.size()), unit_timestamp(i),
                             stream.units[i].key);
    quorix_shim_mfdec_drain(decoder.get());
    EXPECT_GT(open_descriptors(), before);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// ---- holding frames ------------------------------------------------------------

// A host may hold many frames at once (each costs the texture's memory and
// its NT handle: two descriptors here), then give them all back.
TEST(HeldFrames, AHundredAtOnceThenEverythingGoesBack) {
  const StreamRecipe many{"h264_many", 0, 96, 64, 104};
  const TestStream &stream = test_stream(many);
  ASSERT_EQ(stream.units.size(), 104u);
  const int before = open_descriptors();
  {
    Decoder decoder = create_decoder(0, 96, 64);
    ASSERT_TRUE(decoder);
    std::vector<HeldFrame> held;
    for (size_t i = 0; i < stream.units.size(); ++i) {
      ASSERT_EQ(quorix_shim_mfdec_send(decoder.get(), stream.units[i].bytes.data(),
                                       static_cast<int32_t>(stream.units[i].bytes.size()),
                                       unit_timestamp(i), stream.units[i].key),
                0);
      for (DecodedVideoFrame frame{}; quorix_shim_mfdec_receive(decoder.get(), &frame) == 1;)
        held.emplace_back(frame);
    }
    quorix_shim_mfdec_drain(decoder.get());
    for (DecodedVideoFrame frame{}; quorix_shim_mfdec_receive(decoder.get(), &frame) == 1;)
      held.emplace_back(frame);
    ASSERT_EQ(held.size(), 104u);
    EXPECT_GE(open_descriptors(), before + 2 * 104);
    // Each frame still reads back as ffmpeg decoded it.
    for (size_t k = 0; k < held.size(); k += 25) {
      SeenFrame seen = see_frame(decoder.get(), held[k].get());
      EXPECT_TRUE(seen.i420 == stream.pictures[k].i420) << "frame " << k;
    }
    // Frames outlive the handle that made them.
    decoder.reset();
    D3D11_TEXTURE2D_DESC desc{};
    held.back().texture()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 96u);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// ---- mapping -----------------------------------------------------------------------

struct MapCase {
  const char *name;
  int32_t x, y, w, h;
  int32_t capacity;  // 0: exactly what the region needs
  int32_t result;
  int read_x, read_y, read_w, read_h;  // what the written bytes hold
};

class Mapping : public ::testing::TestWithParam<MapCase> {};

// One decoded 1080p frame (a 1920x1088 texture), mapped whole for comparison.
struct MappedFrame {
  Decoder decoder;
  HeldFrame frame;
  std::vector<uint8_t> whole;  // packed NV12 of the whole texture
};

MappedFrame &mapped_frame() {
  static MappedFrame mapped = [] {
    MappedFrame made;
    const TestStream &stream = test_stream(kFullHd);
    made.decoder = create_decoder(0, 1920, 1080);
    const AccessUnit &unit = stream.units.at(0);
    quorix_shim_mfdec_send(made.decoder.get(), unit.bytes.data(),
                           static_cast<int32_t>(unit.bytes.size()), 0, 1);
    quorix_shim_mfdec_drain(made.decoder.get());
    DecodedVideoFrame frame{};
    EXPECT_EQ(quorix_shim_mfdec_receive(made.decoder.get(), &frame), 1);
    made.frame = HeldFrame(frame);
    made.whole.resize(1920 * 1632);
    EXPECT_EQ(quorix_shim_mfdec_map_nv12(made.decoder.get(), frame.texture, made.whole.data(),
                                         static_cast<int32_t>(made.whole.size())),
              1920 * 1632);
    return made;
  }();
  return mapped;
}

// The bytes of region (x, y, w, h) cut from the whole texture's NV12.
std::vector<uint8_t> cut(const std::vector<uint8_t> &whole, int x, int y, int w, int h) {
  std::vector<uint8_t> region;
  for (int row = 0; row < h; ++row) {
    const auto *line = whole.data() + static_cast<size_t>(y + row) * 1920 + x;
    region.insert(region.end(), line, line + w);
  }
  const uint8_t *chroma = whole.data() + static_cast<size_t>(1088) * 1920;
  for (int row = 0; row < (h + 1) / 2; ++row) {
    const auto *line = chroma + static_cast<size_t>(y / 2 + row) * 1920 + x;
    region.insert(region.end(), line, line + w);
  }
  return region;
}

TEST_P(Mapping, RegionRoundingClippingAndErrors) {
  const MapCase &c = GetParam();
  MappedFrame &mapped = mapped_frame();
  ASSERT_TRUE(mapped.frame.texture());
  const int32_t needed = c.read_w * (c.read_h + (c.read_h + 1) / 2);
  const int32_t capacity = c.capacity ? c.capacity : std::max(needed, 16);
  std::vector<uint8_t> out(static_cast<size_t>(capacity) + 16, 0xEE);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12_region(mapped.decoder.get(), mapped.frame.get().texture, c.x,
                                              c.y, c.w, c.h, out.data(), capacity),
            c.result);
  if (c.result > 0) {
    const std::vector<uint8_t> expected = cut(mapped.whole, c.read_x, c.read_y, c.read_w, c.read_h);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_EQ(out[static_cast<size_t>(c.result)], 0xEE);  // nothing past the region
  } else {
    EXPECT_EQ(out[0], 0xEE);  // nothing written
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Mapping,
                         ::testing::Values(
                             // Odd origins move down to even; width and height are not rounded.
                             MapCase{"Rounded", 3, 5, 100, 50, 0, 7500, 2, 4, 100, 50},
                             MapCase{"ClippedRight", 1900, 0, 100, 10, 0, 300, 1900, 0, 20, 10},
                             MapCase{"OddHeightThreeChromaRows", 0, 0, 16, 5, 0, 128, 0, 0, 16, 5},
                             MapCase{"OddWidth", 0, 0, 15, 2, 0, 45, 0, 0, 15, 2},
                             MapCase{"ZeroWidthIsWhole", 7, 7, 0, 9, 0, 3133440, 0, 0, 1920, 1088},
                             MapCase{"WholeOneByteShort", 0, 0, 0, 0, 3133439, -2, 0, 0, 1920,
                                     1088},
                             MapCase{"OriginPastTheRight", 1920, 0, 10, 10, 0, -3, 0, 0, 0, 0},
                             MapCase{"OriginPastTheBottom", 0, 1088, 10, 10, 0, -3, 0, 0, 0, 0},
                             MapCase{"NegativeOrigin", -1, 0, 10, 10, 0, -3, 0, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Mapping, NullArgumentsAndNonNv12Textures) {
  MappedFrame &mapped = mapped_frame();
  uint8_t byte = 0;
  void *texture = mapped.frame.get().texture;
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(nullptr, texture, &byte, 1), -1);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(mapped.decoder.get(), nullptr, &byte, 1), -1);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(mapped.decoder.get(), texture, nullptr, 1), -1);
  // An RGBA texture has no chroma rows to read: refused rather than read past.
  ComRef<ID3D11Device> device;
  static_cast<ID3D11Texture2D *>(texture)->GetDevice(device.put());
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = desc.Height = 8;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  ComRef<ID3D11Texture2D> rgba;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, rgba.put()), S_OK);
  std::vector<uint8_t> out(1024);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(mapped.decoder.get(), rgba.get(), out.data(), 1024), -1);
  quorix_shim_mfdec_release_frame(nullptr, nullptr, nullptr);
}

// ---- sharing -----------------------------------------------------------------------

// The frame's texture, opened through its NT handle on `device`, as packed NV12.
std::vector<uint8_t> read_shared(ID3D11Device *device, HANDLE handle) {
  ComRef<ID3D11Device1> device1;
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(device->QueryInterface(IID_ID3D11Device1, device1.put_void())) ||
      FAILED(device1->OpenSharedResource1(handle, IID_ID3D11Texture2D, texture.put_void())))
    return {};
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  D3D11_TEXTURE2D_DESC staging = desc;
  staging.Usage = D3D11_USAGE_STAGING;
  staging.BindFlags = 0;
  staging.MiscFlags = 0;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComRef<ID3D11Texture2D> readable;
  ComRef<ID3D11DeviceContext> context;
  device->GetImmediateContext(context.put());
  if (FAILED(device->CreateTexture2D(&staging, nullptr, readable.put()))) return {};
  context->CopyResource(readable.get(), texture.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context->Map(readable.get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
  std::vector<uint8_t> nv12;
  const auto *rows = static_cast<const uint8_t *>(mapped.pData);
  for (UINT row = 0; row < desc.Height + desc.Height / 2; ++row)
    nv12.insert(nv12.end(), rows + static_cast<size_t>(row) * mapped.RowPitch,
                rows + static_cast<size_t>(row) * mapped.RowPitch + desc.Width);
  context->Unmap(readable.get(), 0);
  return nv12;
}

ComRef<ID3D11Device> new_device() {
  ComRef<ID3D11Device> device;
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
            S_OK);
  return device;
}

// The child process: opens the handle it inherited on a device of its own
// and writes what it reads to the file named after it.
constexpr char kChildVariable[] = "QUORIX_TEST_MFDEC_SHARE_CHILD";

[[maybe_unused]] const bool child_ran = [] {
  const char *arguments = std::getenv(kChildVariable);
  if (!arguments) return false;
  unsigned long long handle = 0;
  char path[512] = {};
  if (std::sscanf(arguments, "%llu %511s", &handle, path) != 2) _exit(10);
  ComRef<ID3D11Device> device;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                               D3D11_SDK_VERSION, device.put(), nullptr, nullptr)))
    _exit(11);
  const std::vector<uint8_t> nv12 = read_shared(device.get(), reinterpret_cast<HANDLE>(handle));
  if (nv12.empty()) _exit(12);
  FILE *out = std::fopen(path, "wb");
  if (!out || std::fwrite(nv12.data(), 1, nv12.size(), out) != nv12.size()) _exit(13);
  std::fclose(out);
  _exit(0);
}();

// Runs this program as the child with an inheritable copy of `handle`.
int run_child(HANDLE handle, const std::string &path) {
  // An NT handle is a descriptor here (its value is the descriptor + 1); a
  // Windows host would duplicate the handle into the child the same way.
  const int inherited = dup(static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1));
  if (inherited < 0) return -1;
  const pid_t child = spawn_role(kChildVariable, std::to_string(inherited + 1) + " " + path);
  const int status = child < 0 ? -1 : wait_for_exit(child, std::chrono::milliseconds(60000));
  close(inherited);
  return status;
}

TEST(Sharing, TheHandleOpensOnAnotherDeviceAndInAChildProcess) {
  MappedFrame &mapped = mapped_frame();
  HANDLE handle = mapped.frame.get().shared_handle;
  ASSERT_TRUE(handle);
  ComRef<ID3D11Device> other = new_device();
  EXPECT_TRUE(read_shared(other.get(), handle) == mapped.whole);
  const std::string path = scratch_dir() + "/child_read.nv12";
  ASSERT_EQ(run_child(handle, path), 0);
  EXPECT_TRUE(read_file(path) == mapped.whole);
}

// ---- device faults -------------------------------------------------------------

struct FaultCase {
  const char *name;
  platform::emu::test::DeviceFaults faults;
  const char *message;      // written to standard error ("" for none)
  bool frames;              // frames still come out
  bool shared;              // ... with an NT handle
  int polls_per_frame = 1;  // GetData calls of the copy wait
};

class CaptureFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CaptureFaults, FramesAreDroppedOrGoOutAsTheFaultAllows) {
  const FaultCase &c = GetParam();
  const TestStream &stream = test_stream(kSmall);
  ComRef<ID3D11Device> device = new_device();
  ASSERT_EQ(platform::emu::test::set_device_faults(device.get(), c.faults), S_OK);
  Decoder decoder = create_decoder(0, 176, 144, device.get());
  ASSERT_TRUE(decoder);
  testing::internal::CaptureStderr();
  const std::vector<SeenFrame> seen = decode_plainly(decoder.get(), stream.units);
  const std::string written = testing::internal::GetCapturedStderr();
  if (*c.message) {
    EXPECT_NE(written.find(c.message), std::string::npos) << written;
  } else {
    EXPECT_EQ(written, "");
  }
  // The emulated copy is done at once: the wait polls once, and an error
  // answer ends it as well (no spin until its time limit).
  EXPECT_EQ(platform::emu::test::get_data_calls(device.get()),
            c.polls_per_frame * static_cast<long>(seen.size()));
  if (!c.frames) {
    EXPECT_TRUE(seen.empty());
    return;
  }
  ASSERT_EQ(seen.size(), stream.pictures.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_TRUE(seen[k].i420 == stream.pictures[k].i420);
    EXPECT_EQ(seen[k].shared, c.shared);
  }
}

platform::emu::test::DeviceFaults shareable_copies_fail() {
  platform::emu::test::DeviceFaults faults;
  faults.fail_nv12_textures_from = 1;
  faults.nv12_misc_flags = D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
  return faults;
}
platform::emu::test::DeviceFaults handles_fail() {
  platform::emu::test::DeviceFaults faults;
  faults.sharing.create_shared_handle = E_ACCESSDENIED;
  return faults;
}
platform::emu::test::DeviceFaults queries_fail() {
  platform::emu::test::DeviceFaults faults;
  faults.create_query = E_OUTOFMEMORY;
  return faults;
}
platform::emu::test::DeviceFaults device_removed() {
  platform::emu::test::DeviceFaults faults;
  faults.get_data = DXGI_ERROR_DEVICE_REMOVED;
  return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureFaults,
    ::testing::Values(FaultCase{"ShareableCopyFails", shareable_copies_fail(),
                                "[mfdec] CreateTexture2D(shareable) hr=0x8007000E\n", false, false},
                      FaultCase{"NoHandle", handles_fail(), "", true, false},
                      FaultCase{"NoQueryOnlyFlushes", queries_fail(), "", true, true, 0},
                      FaultCase{"DeviceRemovedEndsTheCopyWait", device_removed(), "", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mapping, StagingOrMapFailuresAnswerMinusOne) {
  const TestStream &stream = test_stream(kSmall);
  ComRef<ID3D11Device> device = new_device();
  Decoder decoder = create_decoder(0, 176, 144, device.get());
  ASSERT_TRUE(decoder);
  const AccessUnit &unit = stream.units.at(0);
  quorix_shim_mfdec_send(decoder.get(), unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()),
                         0, 1);
  quorix_shim_mfdec_drain(decoder.get());
  DecodedVideoFrame frame{};
  ASSERT_EQ(quorix_shim_mfdec_receive(decoder.get(), &frame), 1);
  HeldFrame held(frame);
  // The frame is a texture of the host's device, which the shim took.
  ComRef<ID3D11Device> owner;
  held.texture()->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), device.get());
  std::vector<uint8_t> out(176 * 144 * 3 / 2);
  platform::emu::test::DeviceFaults faults;
  faults.map = E_OUTOFMEMORY;
  ASSERT_EQ(platform::emu::test::set_device_faults(device.get(), faults), S_OK);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(decoder.get(), frame.texture, out.data(),
                                       static_cast<int32_t>(out.size())),
            -1);
  // The staging texture is made again for another size: that fails now.
  faults = {};
  faults.fail_nv12_textures_from = 1;
  ASSERT_EQ(platform::emu::test::set_device_faults(device.get(), faults), S_OK);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(decoder.get(), mapped_frame().frame.get().texture,
                                       out.data(), static_cast<int32_t>(out.size())),
            -2);
  std::vector<uint8_t> big(1920 * 1632);
  EXPECT_EQ(quorix_shim_mfdec_map_nv12(decoder.get(), mapped_frame().frame.get().texture,
                                       big.data(), static_cast<int32_t>(big.size())),
            -1);
}

}  // namespace
}  // namespace quorix::test
