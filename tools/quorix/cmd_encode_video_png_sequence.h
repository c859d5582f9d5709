// A numbered sequence of PNG files as the frames of `quorix encode-video`:
// IN names them with one printf-style number, such as frames/f_%04d.png,
// counted from 0 (or from 1 when there is no frame 0) until the first number
// missing. Every picture must have the first one's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "png_io.h"

namespace quorix::cli {

class PngSequence {
 public:
  // Whether `path` names a sequence (it holds a % conversion) rather than a file.
  static bool names_sequence(const std::string &path);
  // Opens the sequence and reads its first picture for the size; prints the
  // reason and returns nullopt on failure.
  static std::optional<PngSequence> open(const std::string &pattern);

  int32_t width() const { return first_.width; }
  int32_t height() const { return first_.height; }
  // What the first file held ("8-bit RGB", "16-bit grey + alpha", ...).
  const std::string &first_kind() const { return first_.kind; }
  bool first_has_alpha() const { return first_.has_alpha; }
  // Files found in a row from the first, when the sequence was opened.
  int64_t count() const { return count_; }
  // The next picture; false at the end, or (after printing why) for a file
  // that cannot be read or has another size, which also marks the sequence
  // damaged.
  bool next(RgbaImage &image);
  bool damaged() const { return damaged_; }

 private:
  std::string file(int64_t index) const;

  std::string prefix_, suffix_;
  int digits_ = 0;  // the minimum width, zero-padded
  int64_t first_index_ = 0;
  int64_t next_index_ = 0;
  int64_t count_ = 0;
  RgbaImage first_;
  bool first_pending_ = true;
  bool damaged_ = false;
};

}  // namespace quorix::cli
