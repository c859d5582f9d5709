/*
 * Runs access units through a decoder and turns each frame it hands out into packed I420 plus its
 * metadata, ready to compare with reference pictures. decode_plainly sends and drains, receive_all
 * empties the output after each step, and see_frame copies the pixels out before the frame is
 * released. Most checks are non-fatal expectations, so a failed call is recorded and the run goes
 * on.
 */
#include "decoder_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_paths.h"

namespace quorix::test {

std::string kind_name(DecoderKind kind) {
  return kind == DecoderKind::kDeviceBound ? "DeviceBound" : "Software";
}

DecoderKindScope::DecoderKindScope(DecoderKind kind) {
  // For the device-bound kind `hidden` stays null and nothing is hidden.
  if (kind == DecoderKind::kSoftware)
    hidden = std::make_unique<platform::emu::test::ScopedHiddenBuiltins>(
        platform::emu::test::is_hardware);
}

std::vector<uint8_t> nv12_to_i420(const std::vector<uint8_t> &nv12, int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  // Rounds up so an odd last row or column keeps its chroma: 5 rows give 3 chroma rows.
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  std::vector<uint8_t> i420(luma + 2 * static_cast<size_t>(chroma_width) * chroma_height);
  std::copy(nv12.begin(), nv12.begin() + static_cast<ptrdiff_t>(luma), i420.begin());
  uint8_t *u = i420.data() + luma;
  uint8_t *v = u + static_cast<size_t>(chroma_width) * chroma_height;
  for (int row = 0; row < chroma_height; ++row)
    for (int x = 0; x < chroma_width; ++x) {
      const size_t at = luma + static_cast<size_t>(row) * width + 2 * x;
      u[row * chroma_width + x] = nv12[at];
      // In a 15x2 picture (45 bytes) the last U is byte 44 and no V follows, so V becomes 0
      // instead of a read past the end.
      v[row * chroma_width + x] = at + 1 < nv12.size() ? nv12[at + 1] : 0;
    }
  return i420;
}

SeenFrame see_frame(VideoDecoderShim *decoder, const DecodedVideoFrame &frame) {
  SeenFrame seen;
  seen.timestamp_us = frame.timestamp_us;
  seen.width = frame.width;
  seen.height = frame.height;
  seen.crop_x = frame.crop_x;
  seen.crop_y = frame.crop_y;
  seen.shared = frame.shared_handle != nullptr;
  auto *texture = static_cast<ID3D11Texture2D *>(frame.texture);
  // Without a texture the metadata still goes back, with `i420` left empty.
  if (!texture) return seen;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  seen.texture_width = desc.Width;
  seen.texture_height = desc.Height;
  std::vector<uint8_t> nv12(static_cast<size_t>(frame.width) *
                            (frame.height + (frame.height + 1) / 2));
  const int32_t written = quorix_shim_mfdec_map_nv12_region(
      decoder, texture, frame.crop_x, frame.crop_y, frame.width, frame.height, nv12.data(),
      static_cast<int32_t>(nv12.size()));
  EXPECT_EQ(written, static_cast<int32_t>(nv12.size()));
  seen.i420 = nv12_to_i420(nv12, frame.width, frame.height);
  return seen;
}

void receive_all(VideoDecoderShim *decoder, std::vector<SeenFrame> &seen) {
  for (;;) {
    DecodedVideoFrame frame{};
    const int32_t result = quorix_shim_mfdec_receive(decoder, &frame);
    // An error ends the loop just as 0 does, but is recorded as a failure.
    if (result != 1) {
      EXPECT_EQ(result, 0);
      return;
    }
    HeldFrame held(frame);
    seen.push_back(see_frame(decoder, frame));
  }
}

std::vector<SeenFrame> decode_plainly(VideoDecoderShim *decoder,
                                      const std::vector<AccessUnit> &units, size_t first_index) {
  std::vector<SeenFrame> seen;
  for (size_t i = 0; i < units.size(); ++i) {
    const AccessUnit &unit = units[i];
    EXPECT_EQ(
        quorix_shim_mfdec_send(decoder, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()),
                               unit_timestamp(first_index + i), unit.key ? 1 : 0),
        0);
    receive_all(decoder, seen);
  }
  // Pictures held back for reordering come out only after the drain, hence the second receive_all.
  EXPECT_EQ(quorix_shim_mfdec_drain(decoder), 0);
  receive_all(decoder, seen);
  return seen;
}

void expect_same_pictures(const std::vector<SeenFrame> &seen, const TestStream &stream) {
  // Fatal, because the loop indexes both lists by `k`.
  ASSERT_EQ(seen.size(), stream.pictures.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    const ReferencePicture &picture = stream.pictures[k];
    SCOPED_TRACE("picture " + std::to_string(k));
    EXPECT_EQ(seen[k].width, picture.width);
    EXPECT_EQ(seen[k].height, picture.height);
    EXPECT_TRUE(seen[k].i420 == picture.i420) << "pixels differ from ffmpeg's";
    // With B-frames, picture `k` need not come from unit `k`, so the time follows `picture.unit`.
    EXPECT_EQ(seen[k].timestamp_us, unit_timestamp(picture.unit));
    EXPECT_TRUE(seen[k].shared);
  }
}

int open_descriptors() {
  int count = 0;
  // The iterator's own descriptor is counted too, which cancels out when two counts are compared.
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace quorix::test
