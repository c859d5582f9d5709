#include "decoded_frame_writer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli_util.h"
#include "output_file.h"
#include "png_io.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A file written as a stream: Y4M or raw NV12.
class StreamWriter : public DecodedFrameWriter {
 public:
  StreamWriter(std::string path, bool y4m, const StreamFacts &facts)
      : path_(std::move(path)), y4m_(y4m), facts_(facts) {}

  bool open() {
    out_ = OutputFile::open(path_);
    return out_ != nullptr;
  }

  bool write(const std::vector<uint8_t> &nv12, int width, int height) override {
    if (!y4m_) {
      return out_->write(nv12.data(), nv12.size());
    }
    if (width_ == 0) {
      width_ = width;
      height_ = height;
      const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" +
                                 std::to_string(height) + " F" + std::to_string(facts_.fps_num) +
                                 ":" + std::to_string(facts_.fps_den) + " Ip A1:1 C420jpeg\n";
      if (!out_->write(header.data(), header.size())) return false;
    } else if (width != width_ || height != height_) {
      error("the picture size changed from " + std::to_string(width_) + "x" +
            std::to_string(height_) + " to " + std::to_string(width) + "x" +
            std::to_string(height) + "; Y4M holds one size (write raw NV12 or PNG instead)");
      return false;
    }
    // I420: the luma as it is, the interleaved chroma split into U and V.
    const size_t luma = static_cast<size_t>(width) * height;
    const int chroma_width = (width + 1) / 2, chroma_rows = (height + 1) / 2;
    planes_.resize(2 * static_cast<size_t>(chroma_width) * chroma_rows);
    uint8_t *u = planes_.data();
    uint8_t *v = u + static_cast<size_t>(chroma_width) * chroma_rows;
    for (int row = 0; row < chroma_rows; ++row)
      for (int x = 0; x < chroma_width; ++x) {
        const size_t at = luma + static_cast<size_t>(row) * width + 2 * static_cast<size_t>(x);
        u[static_cast<size_t>(row) * chroma_width + x] = nv12[at];
        // An odd width has a U without its V in the last column: the pair's V is the last one.
        v[static_cast<size_t>(row) * chroma_width + x] =
            2 * x + 1 < width ? nv12[at + 1] : nv12[at - 1];
      }
    return out_->write("FRAME\n", 6) && out_->write(nv12.data(), luma) &&
           out_->write(planes_.data(), planes_.size());
  }

  bool finish() override { return out_->commit(); }
  // Without a commit the temporary file goes with the writer.
  void discard() override { out_.reset(); }
  std::string kind() const override { return y4m_ ? "Y4M" : "raw NV12"; }

 private:
  std::string path_;
  bool y4m_;
  StreamFacts facts_;
  std::unique_ptr<OutputFile> out_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> planes_;
};

// One PNG a picture, named by a printf pattern with one integer.
class PngWriter : public DecodedFrameWriter {
 public:
  PngWriter(std::string pattern, const StreamFacts &facts)
      : pattern_(std::move(pattern)), facts_(facts) {}

  bool write(const std::vector<uint8_t> &nv12, int width, int height) override {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    // Default pitches: the packed layout, whose odd last column has no V.
    quorix_nv12_to_rgba(nv12.data(), nv12.data() + static_cast<size_t>(width) * height, 0, 0, width,
                        height, image.pixels.data(), facts_.full_range, facts_.matrix);
    char name[4096];
    std::snprintf(name, sizeof name, pattern_.c_str(), index_++);
    written_.push_back(name);
    return write_png(name, image);
  }
  bool finish() override { return true; }
  void discard() override {
    for (const std::string &path : written_) discard_output(path);
  }
  std::string kind() const override { return "PNG (" + pattern_ + ")"; }

 private:
  std::string pattern_;
  StreamFacts facts_;
  int index_ = 0;
  std::vector<std::string> written_;
};

// A pattern holds exactly one integer conversion (%d, %04d, ...) and no
// other conversion.
bool is_frame_pattern(const std::string &text) {
  int conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])))) ++j;
    if (j >= text.size() || text[j] != 'd' || j - i > 4) return false;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

}  // namespace

std::unique_ptr<DecodedFrameWriter> DecodedFrameWriter::open(const std::string &out,
                                                             const StreamFacts &facts) {
  std::error_code failed;
  if (std::filesystem::is_directory(out, failed))
    return std::make_unique<PngWriter>(out + "/frame_%04d.png", facts);
  if (ends_with(out, ".png")) {
    if (!is_frame_pattern(out)) {
      error(
          "a PNG sequence needs one number in its name, such as frame_%04d.png (or give a "
          "directory)");
      return nullptr;
    }
    return std::make_unique<PngWriter>(out, facts);
  }
  const bool y4m = ends_with(out, ".y4m");
  if (!y4m && !ends_with(out, ".nv12") && !ends_with(out, ".yuv")) {
    error("OUT must be .y4m, .nv12 or .yuv, a frame_%04d.png pattern or a directory: " + out);
    return nullptr;
  }
  auto writer = std::make_unique<StreamWriter>(out, y4m, facts);
  if (!writer->open()) return nullptr;
  return writer;
}

}  // namespace quorix::cli
