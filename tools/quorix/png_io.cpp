/*
 * Reads a PNG into packed 8-bit RGBA and writes such a picture back as RGB. read_png and write_png
 * own the file, the libpng structs and the row table, while read_body and write_body make the
 * libpng calls that can jump. On an error on_error stores the text in the caller's ErrorSink and
 * jumps to the body's setjmp; the body returns a failure, and the caller builds the message and
 * releases everything through its destructors. The row table points into the picture's pixels, so
 * these must not be resized while libpng works on them.
 */
#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli_util.h"
#include "output_file.h"
#include "system_calls.h"

namespace quorix::cli {
namespace {

// libpng reports errors through this callback and then longjmps back to the
// setjmp in the *_body functions, which hold no object with a destructor.
struct ErrorSink {
  char message[256] = "";
};

// libpng requires that an error handler does not return, hence the jump at the end. The text is
// copied first, cut to 255 characters, because the caller reads it after the jump.
void on_error(png_structp png, png_const_charp message) {
  auto *sink = static_cast<ErrorSink *>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints to stderr; a file that only causes warnings is
// still read.
void on_warning(png_structp, png_const_charp) {}

struct FileCloser {
  bool standard_stream = false;  // standard input stays open
  void operator()(FILE *file) const {
    if (!standard_stream) std::fclose(file);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Both pointers may still be null when creating a struct failed; libpng then has nothing to
  // free.
  ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() { png_destroy_write_struct(&png, &info); }
};

enum class ReadOutcome { kOk, kLibpngError, kTooLarge };

std::string kind_of(int colour, int depth, bool transparency) {
  std::string kind = std::to_string(depth) + "-bit ";
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
      kind += "grey";
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      kind += "grey + alpha";
      break;
    case PNG_COLOR_TYPE_PALETTE:
      kind += "palette";
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      kind += "RGBA";
      break;
    default:
      kind += "RGB";
      break;
  }
  return transparency ? kind + " + transparency" : kind;
}

// libpng's transforms that turn every colour type and depth into 8-bit RGBA.
void expand_to_rgba8(png_structp png, int colour, int depth, bool transparency) {
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // 1, 2 and 4-bit grey is scaled to the full range, so a 1-bit sample of 1 becomes 255.
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  // Scales rather than cutting off the low byte, so 0x00FF becomes 1, not 0.
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  // A tRNS chunk has become an alpha channel above; only files with neither need the constant 0xFF
  // as a fourth byte.
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparency)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

// Between setjmp and the end of this function only trivially destructible
// locals exist; the image and its row table live in the caller. The vectors
// are sized before any libpng call that could jump out while writing to them.
ReadOutcome read_body(png_structp png, png_infop info, FILE *file, RgbaImage &image,
                      std::vector<png_bytep> &rows, char *detail, size_t detail_size) {
  // A libpng error in any call below comes back here with a non-zero value, and the picture may
  // then be half filled.
  if (setjmp(png_jmpbuf(png))) return ReadOutcome::kLibpngError;
  png_init_io(png, file);
  // The caller took the 8 signature bytes off the stream to check them, and standard input may not
  // be able to seek back, so libpng is told to start after them.
  png_set_sig_bytes(png, 8);  // read by the caller
  // Sizes are judged below, with a message of our own.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Limits what libpng allocates for one chunk to 8 MiB, since the pixel cap below says nothing
  // about other chunks.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Checked before anything is allocated for the pixels. Both limits matter: 16384x4096 is exactly
  // 1 << 26 pixels and passes, while 16384x4097 has allowed sides but too many pixels.
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      int64_t{width} * height > kMaxPicturePixels) {
    std::snprintf(detail, detail_size, "%ux%u", static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    return ReadOutcome::kTooLarge;
  }
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  expand_to_rgba8(png, colour, depth, transparency);
  // Makes png_read_image go over the same rows once for each pass of an interlaced file; it has to
  // come before png_read_update_info.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows set up below are 4 * width bytes apart, so a wider row from libpng would run into the
  // next one. png_error leaves through on_error, back to the setjmp above.
  if (png_get_rowbytes(png, info) != size_t{4} * width)
    png_error(png, "cannot be expanded to 8-bit RGBA");
  std::snprintf(detail, detail_size, "%s", kind_of(colour, depth, transparency).c_str());
  // An 8-bit RGB file with a tRNS chunk counts as not converted, yet has_alpha is true for it.
  image.converted =
      depth != 8 || (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGB_ALPHA);
  image.has_alpha = (colour & PNG_COLOR_MASK_ALPHA) || transparency;
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.pixels.resize(size_t{4} * width * height);  // may throw: no libpng frame in between
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + size_t{4} * width * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return ReadOutcome::kOk;
}

bool write_body(png_structp png, png_infop info, FILE *file, const RgbaImage &image,
                std::vector<png_bytep> &rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Set after the header is written: it makes libpng drop the fourth byte of each pixel in the
  // rows.
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows hold RGBA; the file gets RGB
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string read_png(const std::string &path, RgbaImage &image) {
  const bool standard_input = is_standard_stream(path);
  File file(standard_input ? binary_standard_input() : std::fopen(path.c_str(), "rb"),
            FileCloser{standard_input});
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0)
    return path + " is not a PNG file";
  ErrorSink sink;
  // Declared after file and sink, so it is destroyed before them; libpng holds pointers to both.
  ReadStruct reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!reader.png) return "cannot start libpng";
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return "cannot start libpng";
  std::vector<png_bytep> rows;
  char detail[96] = "";
  switch (read_body(reader.png, reader.info, file.get(), image, rows, detail, sizeof detail)) {
    case ReadOutcome::kOk:
      image.kind = detail;
      return "";
    case ReadOutcome::kLibpngError:
      // Clears sizes and pixels that may have been set before the error. The too large case
      // returns before the picture is touched, so it needs no reset.
      image = RgbaImage{};
      return path + " is a malformed PNG: " + sink.message;
    case ReadOutcome::kTooLarge:
      return path + " is too large (" + detail + "; at most " + std::to_string(kMaxPicturePixels) +
             " pixels, " + std::to_string(kMaxPictureSide) + " a side)";
  }
  return "unexpected PNG reader state";
}

bool write_png(const std::string &path, const RgbaImage &image) {
  // The row pointers below trust that pixels holds exactly 4 * width * height bytes, so a mismatch
  // is refused before the output is opened.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t{4} * image.width * image.height) {
    error("cannot write " + path + ": no picture to write");
    return false;
  }
  const std::unique_ptr<OutputFile> file = OutputFile::open(path);
  if (!file) return false;
  ErrorSink sink;
  WriteStruct writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (writer.png) writer.info = png_create_info_struct(writer.png);
  // info stays null when png could not be created, so this one test covers both failures.
  if (!writer.info) {
    error("cannot start libpng");
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  // libpng takes non-const rows but copies each one into its own buffer before transforming it, so
  // the picture stays unchanged.
  for (int32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t{4} * image.width * y);
  if (!write_body(writer.png, writer.info, file->stream(), image, rows)) {
    error("cannot write " + path + ": " + sink.message);
    return false;
  }
  // Reached only when png_write_end has succeeded; on a libpng error the file goes out of scope
  // without a commit.
  return file->commit();
}

}  // namespace quorix::cli
