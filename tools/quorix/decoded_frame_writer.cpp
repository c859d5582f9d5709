/*
 * Turns decoded NV12 pictures into files, with the kind of output chosen once from the output
 * name. The factory at the end checks the name and the layout, then returns either a stream
 * writer, which appends every picture to one file, or a PNG writer, which makes one file a
 * picture. Both take packed NV12 in display order of the calls to write. The stream writer's file
 * becomes final only when finish commits it, while the PNG writer remembers its file names so that
 * discard can remove them.
 */
#include "decoded_frame_writer.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "cli_util.h"
#include "file_kinds.h"
#include "output_file.h"
#include "png_io.h"
#include "quorix_codecs.h"
#include "y4m.h"

namespace quorix::cli {
namespace {

// A file written as a stream: Y4M, or raw I420 or NV12.
class StreamWriter : public DecodedFrameWriter {
 public:
  StreamWriter(std::string path, bool y4m, YuvLayout layout, const StreamFacts &facts,
               const ColourChoice &colour)
      : path_(std::move(path)), y4m_(y4m), layout_(layout), facts_(facts), colour_(colour) {}

  // Must succeed before the first write, which uses out_ without a check; the factory hands out no
  // writer whose open failed.
  bool open() {
    out_ = OutputFile::open(path_);
    return out_ != nullptr;
  }

  bool write(const std::vector<uint8_t> &nv12, int width, int height) override {
    // NV12 goes out as it came, so the picture size may change between calls; only Y4M is held to
    // one size.
    if (layout_ == YuvLayout::kNv12) return out_->write(nv12.data(), nv12.size());
    // A width_ of 0 means no header has been written yet. The header waits for the first picture
    // because only then is the size known.
    if (y4m_ && width_ == 0) {
      width_ = width;
      height_ = height;
      const std::string header =
          y4m_header_line(width, height, facts_.fps_num, facts_.fps_den, named_range());
      if (!out_->write(header.data(), header.size())) return false;
    } else if (y4m_ && (width != width_ || height != height_)) {
      error("the picture size changed from " + std::to_string(width_) + "x" +
            std::to_string(height_) + " to " + std::to_string(width) + "x" +
            std::to_string(height) + "; Y4M holds one size (write raw YUV or PNG instead)");
      return false;
    }
    // I420: the luma as it is, the interleaved chroma split into U and V.
    const size_t luma = static_cast<size_t>(width) * height;
    const int chroma_width = (width + 1) / 2, chroma_rows = (height + 1) / 2;
    // Both chroma planes share one buffer, U first. A 5x3 picture has 15 luma bytes and chroma of
    // 3 columns by 2 rows, so the buffer holds 12 bytes and V starts at byte 6.
    planes_.resize(2 * static_cast<size_t>(chroma_width) * chroma_rows);
    uint8_t *u = planes_.data();
    uint8_t *v = u + static_cast<size_t>(chroma_width) * chroma_rows;
    for (int row = 0; row < chroma_rows; ++row)
      for (int x = 0; x < chroma_width; ++x) {
        // Chroma rows lie width bytes apart, even when the width is odd. At width 5 and 15 luma
        // bytes, column 2 of row 0 has its U at 19, the row's last byte, and takes its V from 18.
        const size_t at = luma + static_cast<size_t>(row) * width + 2 * static_cast<size_t>(x);
        u[static_cast<size_t>(row) * chroma_width + x] = nv12[at];
        // An odd width has a U without its V in the last column: the pair's V is the last one.
        v[static_cast<size_t>(row) * chroma_width + x] =
            2 * x + 1 < width ? nv12[at + 1] : nv12[at - 1];
      }
    // The order is fixed by the formats: the Y4M frame marker, then Y, U and V. The first failed
    // write stops the rest.
    return (!y4m_ || out_->write("FRAME\n", 6)) && out_->write(nv12.data(), luma) &&
           out_->write(planes_.data(), planes_.size());
  }

  bool finish() override { return out_->commit(); }
  // Without a commit the temporary file goes with the writer.
  void discard() override { out_.reset(); }
  std::string kind() const override {
    return y4m_ ? "Y4M" : std::string("raw ") + (layout_ == YuvLayout::kNv12 ? "NV12" : "I420");
  }
  std::string colour_use() const override {
    const std::string samples = colour_.describe() + "; the samples written as decoded";
    if (!y4m_) return samples + " (raw YUV carries no colour description)";
    return samples + (named_range() ? ", the range named in the Y4M header"
                                    : " (nothing names the range: the Y4M header leaves it out)");
  }

 private:
  // The range for XCOLORRANGE: only what the stream, the container or an
  // option named, never the default.
  std::optional<bool> named_range() const {
    return colour_.range_named ? std::optional<bool>(colour_.colour.full_range) : std::nullopt;
  }

  std::string path_;
  bool y4m_;
  YuvLayout layout_;
  StreamFacts facts_;
  ColourChoice colour_;
  std::unique_ptr<OutputFile> out_;
  int width_ = 0;
  int height_ = 0;
  // Kept between pictures so that its memory is reused.
  std::vector<uint8_t> planes_;
};

// One PNG a picture, named by a printf pattern with one integer.
class PngWriter : public DecodedFrameWriter {
 public:
  PngWriter(std::string pattern, const ColourChoice &colour)
      : pattern_(std::move(pattern)), colour_(colour) {}

  bool write(const std::vector<uint8_t> &nv12, int width, int height) override {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    // Default pitches: the packed layout, whose odd last column has no V.
    quorix_nv12_to_rgba(nv12.data(), nv12.data() + static_cast<size_t>(width) * height, 0, 0, width,
                        height, image.pixels.data(), colour_.colour.full_range ? 1 : 0,
                        colour_.colour.matrix);
    char name[4096];
    // Numbering starts at 0, so frame_%04d.png gives frame_0000.png first. The index moves on even
    // when the write below fails.
    std::snprintf(name, sizeof name, pattern_.c_str(), index_++);
    // Noted before the write, so discard also covers a file that failed partway.
    written_.push_back(name);
    return write_png(name, image);
  }
  // Nothing is left to flush, as each picture was written to its own file in write.
  bool finish() override { return true; }
  void discard() override {
    for (const std::string &path : written_) discard_output(path);
  }
  std::string kind() const override { return "PNG (" + pattern_ + ")"; }
  std::string colour_use() const override {
    return colour_.describe() + "; the PNGs converted from it";
  }

 private:
  std::string pattern_;
  ColourChoice colour_;
  int index_ = 0;
  std::vector<std::string> written_;
};

// A pattern holds exactly one integer conversion (%d, %04d, ...) and no
// other conversion.
bool is_frame_pattern(const std::string &text) {
  int conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // "%%" prints a plain percent sign and takes no argument, so both characters are skipped.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])))) ++j;
    // At most three digits may stand between the percent sign and the d. For "%04d" j - i is 3 and
    // passes; a lone "%" at the end, "%s" or "%0004d", where it is 5, fails.
    if (j >= text.size() || text[j] != 'd' || j - i > 4) return false;
    ++conversions;
    i = j;
  }
  // "a%d_%d.png" is refused here with a count of 2, and "a.png" with 0, whose pictures would all
  // get the same name.
  return conversions == 1;
}

}  // namespace

std::unique_ptr<DecodedFrameWriter> DecodedFrameWriter::open(const std::string &out,
                                                             const StreamFacts &facts,
                                                             std::optional<YuvLayout> layout,
                                                             const ColourChoice &colour) {
  std::error_code failed;
  // "-" has no extension to judge by, so standard output is settled as Y4M first.
  const FileKind kind = is_standard_stream(out) ? FileKind::kY4m : file_kind_of(out);
  const bool raw = kind == FileKind::kYuv || kind == FileKind::kNv12;
  if (layout && !raw) {
    error("--layout is for raw YUV output (.yuv, .nv12)");
    return nullptr;
  }
  // Tested before the PNG pattern, so an existing directory whose name ends in .png still counts
  // as a directory. The error code argument keeps a failed lookup from throwing; it just reads as
  // no directory.
  if (std::filesystem::is_directory(out, failed))
    return std::make_unique<PngWriter>(out + "/frame_%04d.png", colour);
  if (kind == FileKind::kPng) {
    if (!is_frame_pattern(out)) {
      error(
          "a PNG sequence needs one number in its name, such as frame_%04d.png (or give a "
          "directory)");
      return nullptr;
    }
    return std::make_unique<PngWriter>(out, colour);
  }
  if (kind != FileKind::kY4m && !raw) {
    error(
        "decode-video writes Y4M (.y4m, or - for standard output), raw YUV (.yuv: I420, "
        ".nv12: NV12), a frame_%04d.png pattern or a directory, and " +
        out + " is none of these");
    return nullptr;
  }
  // A Y4M output comes here without a layout, since one was refused above, and so gets I420. That
  // matters because the NV12 path in write skips the Y4M header and frame markers.
  const YuvLayout chosen =
      layout.value_or(kind == FileKind::kNv12 ? YuvLayout::kNv12 : YuvLayout::kI420);
  if (chosen != YuvLayout::kI420 && chosen != YuvLayout::kNv12) {
    error("decode-video writes raw YUV as --layout i420 or nv12");
    return nullptr;
  }
  auto writer = std::make_unique<StreamWriter>(out, kind == FileKind::kY4m, chosen, facts, colour);
  if (!writer->open()) return nullptr;
  return writer;
}

}  // namespace quorix::cli
