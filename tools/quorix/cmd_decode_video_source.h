// Access units for `quorix decode-video`: a raw Annex B stream (its codec
// told by its parameter sets; split by libavcodec's parser through
// libavformat's raw demuxers) or a container libavformat reads (its
// packets), every unit in Annex B form (the standard bitstream filters
// convert length-prefixed ones). The first sequence parameter set is read
// before any unit is handed out, so that what the stream is can be judged
// before a decoder is made.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colour.h"
#include "parameter_sets.h"

struct AVBSFContext;
struct AVPacket;

namespace quorix::cli {

class FormatInput;

struct AccessUnit {
  std::vector<uint8_t> bytes;
  int64_t timestamp_us = 0;
  bool key = false;
};

// What the input says about its video.
struct StreamFacts {
  VideoCodecKind codec = VideoCodecKind::kH264;
  std::string container;
  int width = 0;  // as the container or parser reports it (display size)
  int height = 0;
  int fps_num = 25;
  int fps_den = 1;
  int64_t frames_hint = 0;  // the container's count or its duration in frames; 0 unknown
  std::optional<SequenceFacts> sequence;  // the first SPS
  // Colour the stream's VUI names, else the container's description.
  std::optional<int32_t> matrix;  // the converters' selector
  std::optional<bool> full_range;
  std::string colour_origin;  // "the stream", "the container"
  // Where the content and the name disagree: what was found, said once.
  std::string note;
};

// The colour the tool takes for the stream: the request, else what the
// stream or its container names, else the tool's default for its height.
ColourChoice stream_colour(const StreamFacts &facts, const ColourRequest &request);

class AccessUnitSource {
 public:
  // Opens `path` ("-": standard input); `codec` is what --codec names,
  // checked against the content. Prints the reason and returns nullptr on
  // failure.
  static std::unique_ptr<AccessUnitSource> open(const std::string &path,
                                                std::optional<VideoCodecKind> codec);
  ~AccessUnitSource();
  AccessUnitSource(const AccessUnitSource &) = delete;
  AccessUnitSource &operator=(const AccessUnitSource &) = delete;

  const StreamFacts &facts() const { return facts_; }
  // The next access unit; false at the end of the input (or where it
  // could no longer be read: see read_error()).
  bool next(AccessUnit &unit);
  // Why reading stopped before the end ("" when it reached the end).
  const std::string &read_error() const { return read_error_; }
  // Packets the container marked as damaged, and units that were empty.
  int64_t damaged_packets() const { return damaged_packets_; }

 private:
  AccessUnitSource() = default;
  bool read_unit(AccessUnit &unit);
  bool fill_from_filter(AccessUnit &unit);
  // Reads ahead (keeping what it read) until a unit holds an SPS.
  void find_sequence_in_units();

  std::unique_ptr<FormatInput> input_;
  AVBSFContext *filter_ = nullptr;
  AVPacket *packet_ = nullptr;
  int stream_index_ = -1;
  StreamFacts facts_;
  std::deque<AccessUnit> read_ahead_;
  int64_t index_ = 0;
  bool input_ended_ = false;
  std::string read_error_;
  int64_t damaged_packets_ = 0;
};

}  // namespace quorix::cli
