// What an H.264 or HEVC sequence parameter set says about the pictures:
// profile, chroma format, bit depth, size and the VUI colour description.
// Read before any decoder is made, so that a stream the platform cannot
// decode is refused with its reason, and a raw stream's codec is told by its
// content rather than by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

enum class VideoCodecKind { kH264 = 0, kHevc = 1 };

const char *codec_name(VideoCodecKind codec);  // "H.264", "HEVC"

struct SequenceFacts {
  VideoCodecKind codec = VideoCodecKind::kH264;
  int profile_idc = 0;
  std::string profile;        // "High", "Main 10", ...
  int chroma_format_idc = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
  int coded_width = 0;  // the decoded picture, before the cropping window
  int coded_height = 0;
  int width = 0;  // the cropping window
  int height = 0;
  // VUI; -1 where the stream says nothing.
  int full_range = -1;
  int colour_primaries = -1;
  int transfer_characteristics = -1;
  int matrix_coefficients = -1;
  int sar_num = 0, sar_den = 0;  // 0 when not given

  std::string chroma_format() const;  // "4:2:0", ...
  // "High, 8-bit 4:2:0, 1920x1080"
  std::string describe() const;
};

// Parses one SPS NAL unit (its header included, emulation prevention bytes
// still in place); nullopt when it is not one or is malformed.
std::optional<SequenceFacts> parse_h264_sps(const uint8_t *nal, size_t size);
std::optional<SequenceFacts> parse_hevc_sps(const uint8_t *nal, size_t size);

// The first SPS of `codec` found in Annex B bytes or in an avcC / hvcC
// record (codec configuration extradata).
std::optional<SequenceFacts> find_sequence(VideoCodecKind codec, const uint8_t *data, size_t size);

// The parameter sets (H.264 SPS and PPS; HEVC VPS, SPS and PPS) among the
// NAL units of an Annex B access unit, as Annex B bytes: a container's
// codec configuration.
std::vector<uint8_t> parameter_set_units(VideoCodecKind codec, const uint8_t *data, size_t size);

// The codec of an Annex B stream, told by the first parameter set that
// parses as one of either codec; nullopt when `data` does not start with a
// start code or holds no such parameter set.
std::optional<VideoCodecKind> detect_annexb_codec(const uint8_t *data, size_t size);

}  // namespace quorix::cli
