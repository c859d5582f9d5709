/*
 * Opens a libavformat input from a path or from bytes in memory and keeps it open while the object
 * lives. A file path goes straight to start; standard input is read whole and goes through
 * open_bytes, which sets read and seek callbacks over bytes_ and position_ before calling start.
 * The callbacks hold a raw pointer to the object, so it has to stay at its address.
 */
#include "av_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

#include "cli_util.h"
#include "output_file.h"

namespace quorix::cli {
namespace {

constexpr int kMemoryBlock = 1 << 16;

}  // namespace

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// libavformat gives some demuxers a comma-separated list of names, hence the searches. The result
// is a literal or the format's own string, never a pointer into the local copy.
const char *input_format_name(const AVInputFormat *format) {
  const std::string name = format->name;
  if (name.find("mp4") != std::string::npos) return "MP4";
  if (name.find("matroska") != std::string::npos) return "Matroska";
  if (name == "mpegts") return "MPEG-TS";
  return format->name;
}

std::unique_ptr<FormatInput> FormatInput::open(const std::string &path,
                                               const AVInputFormat *format) {
  if (is_standard_stream(path)) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return nullptr;
    return open_bytes("standard input", std::move(bytes), format);
  }
  std::unique_ptr<FormatInput> input(new FormatInput());
  return input->start(path, path, format) ? std::move(input) : nullptr;
}

std::unique_ptr<FormatInput> FormatInput::open_bytes(const std::string &label,
                                                     std::vector<uint8_t> bytes,
                                                     const AVInputFormat *format) {
  std::unique_ptr<FormatInput> input(new FormatInput());
  input->bytes_ = std::move(bytes);
  auto *block = static_cast<unsigned char *>(av_malloc(kMemoryBlock));
  if (!block) return nullptr;
  const auto read = [](void *opaque, uint8_t *to, int size) -> int {
    auto *self = static_cast<FormatInput *>(opaque);
    const int64_t left = static_cast<int64_t>(self->bytes_.size()) - self->position_;
    const int n = static_cast<int>(std::min<int64_t>(size, left));
    // The end of the data has to be reported as AVERROR_EOF, not as 0 bytes.
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(to, self->bytes_.data() + self->position_, static_cast<size_t>(n));
    self->position_ += n;
    return n;
  };
  const auto seek = [](void *opaque, int64_t offset, int whence) -> int64_t {
    auto *self = static_cast<FormatInput *>(opaque);
    const auto size = static_cast<int64_t>(self->bytes_.size());
    // AVSEEK_SIZE only asks for the size and must not move the position.
    if (whence & AVSEEK_SIZE) return size;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += self->position_;
        break;
      case SEEK_END:
        offset += size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0 || offset > size) return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
  };
  input->memory_io_ = avio_alloc_context(block, kMemoryBlock, 0, input.get(), read, nullptr, seek);
  if (!input->memory_io_) {
    // No context has taken the block over yet, so it is freed by hand.
    av_free(block);
    return nullptr;
  }
  return input->start(label, "", format) ? std::move(input) : nullptr;
}

bool FormatInput::start(const std::string &label, const std::string &url,
                        const AVInputFormat *format) {
  context_ = avformat_alloc_context();
  if (!context_) return false;
  if (memory_io_) {
    context_->pb = memory_io_;
    // The flag keeps libavformat from closing memory_io_, which the destructor frees.
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // avformat_open_input frees the context when it fails.
  int result = avformat_open_input(&context_, url.c_str(), format, nullptr);
  if (result < 0) {
    error("cannot open " + label + ": " + av_error_text(result));
    return false;
  }
  // On failure here the context is still open, and the destructor closes it.
  if ((result = avformat_find_stream_info(context_, nullptr)) < 0) {
    error("cannot read the streams of " + label + ": " + av_error_text(result));
    return false;
  }
  return true;
}

FormatInput::~FormatInput() {
  // The context goes first, since it still points at memory_io_.
  avformat_close_input(&context_);
  if (memory_io_) {
    // The buffer is reached through memory_io_ because libavformat may have replaced the block it
    // was given, and avio_context_free does not free it.
    av_freep(&memory_io_->buffer);
    avio_context_free(&memory_io_);
  }
}

}  // namespace quorix::cli
