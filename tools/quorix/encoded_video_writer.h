// Where `quorix encode-video` puts the encoder's packets: a raw Annex B
// stream (a file or standard output) or an MP4, Matroska or MPEG-TS file
// written by libavformat, with the frame rate, the pixel aspect and the
// colour description in the container, and optionally an AAC track beside
// the video. Whatever the tool knows about the colour is also written into
// the stream's own VUI by libavcodec's h264_metadata / hevc_metadata
// filters, so that a decoder reading the bare stream converts it right.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aac_files.h"
#include "parameter_sets.h"

namespace quorix::cli {

enum class VideoContainer { kAnnexB, kMp4, kMatroska, kMpegTs };

const char *container_name(VideoContainer container);  // "Annex B", "MP4", ...

struct EncodedStreamDescription {
  VideoCodecKind codec = VideoCodecKind::kH264;
  int32_t width = 0;  // as coded
  int32_t height = 0;
  int32_t fps_num = 30;
  int32_t fps_den = 1;
  int32_t sar_num = 0;  // pixel aspect; 0 when unknown
  int32_t sar_den = 0;
  // Colour, as ITU-T H.273 numbers it; each written only when known.
  std::optional<int32_t> matrix;  // the library's selector
  std::optional<bool> full_range;
  int colour_primaries = -1;
  int transfer_characteristics = -1;
  int chroma_location = -1;  // chroma_sample_loc_type
};

class EncodedVideoWriter {
 public:
  // "-" writes an Annex B stream to standard output. `audio` (when given)
  // is muxed beside the video; `audio_frames` is the length of its input,
  // whose end the last unit's duration marks. Prints why and returns null
  // when the output cannot be made.
  static std::unique_ptr<EncodedVideoWriter> open(const std::string &path, VideoContainer container,
                                                  const EncodedStreamDescription &stream,
                                                  const AacTrack *audio, int64_t audio_frames);
  virtual ~EncodedVideoWriter() = default;

  // One packet as the encoder made it (Annex B, in decoding order); its
  // time in microseconds. Prints why on failure.
  virtual bool write(const uint8_t *data, size_t size, int64_t time_us, bool key) = 0;
  // Everything still held (the filter's last packets, the rest of the
  // audio, the container's index); prints why on failure.
  virtual bool finish() = 0;
  // Removes what was written (a failed run leaves nothing half made).
  virtual void discard() = 0;
  // ", written into the stream's VUI and the container" (or "" when no
  // colour is known), for the summary.
  virtual std::string colour_written() const = 0;
};

}  // namespace quorix::cli
