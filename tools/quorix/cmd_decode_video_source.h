// Access units for `quorix decode-video`: a raw Annex B stream (split by
// libavcodec's parser, through libavformat's raw demuxers) or a container
// libavformat reads (its packets), every unit in Annex B form (the
// standard bitstream filters convert length-prefixed ones).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVBSFContext;
struct AVPacket;

namespace quorix::cli {

struct AccessUnit {
  std::vector<uint8_t> bytes;
  int64_t timestamp_us = 0;
  bool key = false;
};

// What the input says about its video.
struct StreamFacts {
  int32_t codec = 0;  // 0 H.264, 1 HEVC
  std::string container;
  int width = 0;  // as the container or parser reports it (display size)
  int height = 0;
  int fps_num = 25;
  int fps_den = 1;
  int32_t matrix = 0;      // the converters' selector: 1 BT.709, 2 BT.2020, else BT.601
  int32_t full_range = 0;  // 1 full range
};

class AccessUnitSource {
 public:
  // Opens `path`; `codec` forces H.264 (0) or HEVC (1) for a raw stream.
  // Prints the reason and returns nullptr on failure.
  static std::unique_ptr<AccessUnitSource> open(const std::string &path,
                                                std::optional<int32_t> codec);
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
  // How far through the file reading is, 0 to 1000 (for progress).
  int64_t progress_permille() const;

 private:
  AccessUnitSource() = default;
  bool fill_from_filter(AccessUnit &unit);

  AVFormatContext *format_ = nullptr;
  AVBSFContext *filter_ = nullptr;
  AVPacket *packet_ = nullptr;
  int stream_index_ = -1;
  StreamFacts facts_;
  int64_t index_ = 0;
  bool input_ended_ = false;
  std::string read_error_;
  int64_t damaged_packets_ = 0;
  int64_t file_size_ = 0;
};

}  // namespace quorix::cli
