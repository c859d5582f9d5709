// Drives one decoder handle of the library through its exports for `quorix
// decode-video` and the demo: every access unit in, every picture out
// through the NV12 mapping of its display area, a drain at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cmd_decode_video_source.h"
#include "decoded_frame_writer.h"
#include "decoder_catalogue.h"

namespace quorix::cli {

struct DecodeOptions {
  bool software = false;    // the software decoder must be the one chosen
  int64_t max_frames = -1;  // stop after this many pictures (-1: all)
};

struct DecodeSummary {
  std::optional<DecoderListing> decoder;
  std::string input;   // container and codec
  std::string note;    // where the content and the name disagree
  std::string stream;  // what the sequence parameter set says
  std::string colour;  // the colour taken, and what became of it
  int64_t units = 0;
  int64_t frames = 0;
  int texture_width = 0;  // of the last picture
  int texture_height = 0;
  int display_width = 0;
  int display_height = 0;
  int crop_x = 0;
  int crop_y = 0;
  int size_changes = 0;
  double seconds = 0;
  bool stopped_at_limit = false;
  int64_t damaged_packets = 0;
  std::string read_error;
  std::string output;  // what was written
  void print(FILE *out, const char *indent = "") const;
};

// The switch that makes the library's Linux platform emulation list no
// device-bound decoder, so that the software one is chosen. Read at the
// first enumeration.
inline constexpr char kNoHardwareDecodersVariable[] = "QUORIX_EMU_NO_HARDWARE_DECODERS";

// The largest picture the platform's decoders take (4096x2304).
inline constexpr int64_t kMaxDecodedPixels = int64_t{4096} * 2304;

// Why the platform's decoders cannot take a stream ("10-bit samples",
// "4:2:2 chroma", ...); "" when they can.
std::string unsupported_reason(const SequenceFacts &sequence);

// Decodes `source` into `writer`. A stream the platform cannot decode is
// refused first, with its reason. Prints the reason and returns false on
// failure (the writer's output is then discarded).
bool decode_video(AccessUnitSource &source, DecodedFrameWriter &writer,
                  const DecodeOptions &options, DecodeSummary &summary, bool show_progress);

}  // namespace quorix::cli
