// AAC in files for the AAC subcommands: an MP4 / M4A track (through
// libavformat, the AudioSpecificConfig and the priming delay in the
// container) or an ADTS stream (a header before every access unit, the
// configuration built from the first header).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace quorix::cli {

// What the leading bytes of an AudioSpecificConfig say.
struct AscFields {
  int object_type = 0;
  int rate_index = 0;  // 15: the rate is given explicitly
  int sample_rate = 0;
  int channel_config = 0;
};
std::optional<AscFields> parse_asc(const std::vector<uint8_t> &asc);

struct AacTrack {
  const char *container = "";  // "ADTS", "MP4", "Matroska", "MPEG-TS", ...
  const char *framing = "";    // how the units came: "raw" or "ADTS"
  std::vector<uint8_t> asc;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  std::vector<std::vector<uint8_t>> units;  // raw access units, in order
  // The trimming the container asks for, counted at trim_rate (an MP4
  // track's timescale, which may be the core rate of an SBR stream whose
  // output runs at twice it).
  int32_t trim_rate = 0;
  int64_t skip_start = 0;  // to drop at the start (priming)
  int64_t skip_end = 0;    // to drop at the end (padding)
  // MP4: the presentation's length from the priming's end (its sample times
  // and edit list); what the decoder gives beyond it is padding.
  std::optional<int64_t> presented_frames;
};

// Reads an ADTS stream (told by its sync word; "-" reads standard input) or
// any container libavformat knows with an AAC track, its units raw or (as
// MPEG-TS carries them) with ADTS headers. Prints why and returns false on failure.
bool read_aac_file(const std::string &path, AacTrack &track);

// The track as a stream of a libavformat output: its codec configuration,
// its priming as initial padding, a time base of 1 / rate. Null when it
// cannot be added.
AVStream *add_aac_stream(AVFormatContext *context, const AacTrack &track);
// Unit `index` of the track as a packet of `stream`, timed in its time base:
// the priming first, at negative times, and the last unit ending with the
// input's `input_frames`. False when out of memory.
bool fill_aac_packet(AVPacket *packet, const AacTrack &track, size_t index, int64_t input_frames,
                     const AVStream &stream);

// The track as M4A / MP4 (by the name's extension) with the configuration,
// the priming delay (an edit list, so that players trim it) and the length
// of the input, or as ADTS. Prints why and returns false on failure.
bool write_mp4(const std::string &path, const AacTrack &track, int64_t input_frames);
bool write_adts(const std::string &path, const AacTrack &track);

}  // namespace quorix::cli
