// Input for libavformat by the tool's names: a file, or "-" for standard
// input, read whole into memory so that a container whose index comes last
// (an MP4 with its moov at the end) can still be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;

namespace quorix::cli {

class FormatInput {
 public:
  // Opens `path` ("-": standard input) with `format` (nullptr: probed) and
  // reads its stream information. Prints why and returns nullptr on failure.
  static std::unique_ptr<FormatInput> open(const std::string &path,
                                           const AVInputFormat *format = nullptr);
  // The same over bytes already read (from standard input, say).
  static std::unique_ptr<FormatInput> open_bytes(const std::string &label,
                                                 std::vector<uint8_t> bytes,
                                                 const AVInputFormat *format = nullptr);
  FormatInput(const FormatInput &) = delete;
  FormatInput &operator=(const FormatInput &) = delete;
  ~FormatInput();

  AVFormatContext *context() const { return context_; }

 private:
  FormatInput() = default;
  bool start(const std::string &label, const std::string &url, const AVInputFormat *format);

  AVFormatContext *context_ = nullptr;
  AVIOContext *memory_io_ = nullptr;
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

// The container's name as summaries give it: "MP4", "Matroska", "MPEG-TS",
// else libavformat's own.
const char *input_format_name(const AVInputFormat *format);

// libavutil's text for an error code.
std::string av_error_text(int code);

}  // namespace quorix::cli
