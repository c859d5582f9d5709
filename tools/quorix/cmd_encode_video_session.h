// Drives one encoder handle of the library through its exports: send every
// frame, take every packet, drain at the end. Shared by `encode-video` and
// the demo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd_encode_video_input.h"
#include "cmd_encode_video_source.h"
#include "encoded_video_writer.h"
#include "quorix_codecs.h"

namespace quorix::cli {

struct EncodeOptions {
  int32_t codec = 0;  // 0 H.264, 1 HEVC
  int32_t bitrate = 4000000;
  bool software = false;  // the software encoder must be the one chosen
  InputRoute input = InputRoute::kMemory;
};

struct EncodeSummary {
  std::string encoder_name;
  bool hardware = false;
  bool device = false;
  int64_t frames_sent = 0;
  int64_t back_pressure = 0;
  int64_t stream_changes = 0;
  InputRoute input = InputRoute::kMemory;
  // The texture routes: back-pressure from the staging ring (every surface
  // still held by the encoder), sends that went through right after two of
  // those in a row (the library then forces a surface), and the imports the
  // encoder held at the end.
  int64_t ring_back_pressure = 0;
  int64_t forced_slots = 0;
  int32_t imports = 0;
  int32_t textures = 0;  // the tool's own textures the frames went through
  std::vector<uint32_t> packet_sizes;
  std::vector<int64_t> key_frames;  // packet indices
  size_t extradata_size = 0;
  std::string colour_written;  // where the colour description went
  std::string output;          // container, codec and path
  void print(FILE *out, const char *indent = "") const;
};

// The switch that makes the library's Linux platform emulation list no
// hardware encoder, so that the software fallback is chosen. The library
// reads it once, when it is loaded.
inline constexpr char kNoHardwareEncodersVariable[] = "QUORIX_EMU_NO_HARDWARE_ENCODERS";

// Encodes every frame of `source` into `writer` and finishes it. Prints the
// reason and returns false on failure (the caller discards the output).
bool encode_video(VideoSource &source, EncodedVideoWriter &writer, const EncodeOptions &options,
                  EncodeSummary &summary, bool show_progress);

}  // namespace quorix::cli
