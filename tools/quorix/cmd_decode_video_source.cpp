#include "cmd_decode_video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>

#include "cli_util.h"

namespace quorix::cli {
namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The codec a raw stream's extension names, if it names one.
std::optional<int32_t> codec_of_extension(const std::string &path) {
  for (const char *suffix : {".h264", ".264", ".avc", ".h264.raw"})
    if (ends_with(path, suffix)) return 0;
  for (const char *suffix : {".hevc", ".265", ".h265"})
    if (ends_with(path, suffix)) return 1;
  return std::nullopt;
}

// The converters' matrix selector for the stream's colour space; streams
// that say nothing are taken as BT.709 from HD up, BT.601 below.
int32_t matrix_of(AVColorSpace space, int height) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return 1;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return 2;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return 0;
    default:
      return height > 576 ? 1 : 0;
  }
}

}  // namespace

std::unique_ptr<AccessUnitSource> AccessUnitSource::open(const std::string &path,
                                                         std::optional<int32_t> codec) {
  // libavformat's own messages stay out of the tool's output; it says what
  // went wrong itself.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<AccessUnitSource> source(new AccessUnitSource());
  const std::optional<int32_t> raw_codec = codec_of_extension(path);
  const std::optional<int32_t> forced = raw_codec ? (codec ? codec : raw_codec) : std::nullopt;
  const AVInputFormat *format =
      forced ? av_find_input_format(*forced == 1 ? "hevc" : "h264") : nullptr;
  int result = avformat_open_input(&source->format_, path.c_str(), format, nullptr);
  if (result < 0) {
    error("cannot open " + path + ": " + av_error_text(result));
    return nullptr;
  }
  result = avformat_find_stream_info(source->format_, nullptr);
  if (result < 0) {
    error("cannot read the streams of " + path + ": " + av_error_text(result));
    return nullptr;
  }
  source->stream_index_ =
      av_find_best_stream(source->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (source->stream_index_ < 0) {
    error(path + " holds no video stream");
    return nullptr;
  }
  const AVStream *stream = source->format_->streams[source->stream_index_];
  const AVCodecParameters *parameters = stream->codecpar;
  if (parameters->codec_id != AV_CODEC_ID_H264 && parameters->codec_id != AV_CODEC_ID_HEVC) {
    error(path + ": the video is " + avcodec_get_name(parameters->codec_id) +
          ", not H.264 or HEVC");
    return nullptr;
  }
  StreamFacts &facts = source->facts_;
  facts.codec = parameters->codec_id == AV_CODEC_ID_HEVC ? 1 : 0;
  if (codec && *codec != facts.codec) {
    error(std::string("--codec: ") + path + " holds " + (facts.codec ? "HEVC" : "H.264"));
    return nullptr;
  }
  const std::string container = source->format_->iformat->name;
  facts.container = container == "h264" || container == "hevc" ? "raw Annex B" : container;
  facts.width = parameters->width;
  facts.height = parameters->height;
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    facts.fps_num = rate.num;
    facts.fps_den = rate.den;
  }
  facts.matrix = matrix_of(parameters->color_space, parameters->height);
  facts.full_range = parameters->color_range == AVCOL_RANGE_JPEG ? 1 : 0;

  const AVBitStreamFilter *filter =
      av_bsf_get_by_name(facts.codec == 1 ? "hevc_mp4toannexb" : "h264_mp4toannexb");
  if (!filter || av_bsf_alloc(filter, &source->filter_) < 0 ||
      avcodec_parameters_copy(source->filter_->par_in, parameters) < 0 ||
      (source->filter_->time_base_in = stream->time_base, av_bsf_init(source->filter_) < 0)) {
    error("cannot convert the units of " + path + " to Annex B");
    return nullptr;
  }
  source->packet_ = av_packet_alloc();
  if (!source->packet_) return nullptr;
  source->file_size_ = source->format_->pb ? avio_size(source->format_->pb) : 0;
  return source;
}

AccessUnitSource::~AccessUnitSource() {
  av_packet_free(&packet_);
  av_bsf_free(&filter_);
  avformat_close_input(&format_);
}

int64_t AccessUnitSource::progress_permille() const {
  if (file_size_ <= 0 || !format_->pb) return 0;
  return std::clamp<int64_t>(avio_tell(format_->pb) * 1000 / file_size_, 0, 1000);
}

bool AccessUnitSource::fill_from_filter(AccessUnit &unit) {
  while (av_bsf_receive_packet(filter_, packet_) == 0) {
    if (packet_->size <= 0) {
      av_packet_unref(packet_);
      continue;
    }
    unit.bytes.assign(packet_->data, packet_->data + packet_->size);
    unit.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    if (packet_->flags & AV_PKT_FLAG_CORRUPT) ++damaged_packets_;
    const AVRational base = format_->streams[stream_index_]->time_base;
    const int64_t time = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    unit.timestamp_us = time != AV_NOPTS_VALUE
                            ? av_rescale_q(time, base, AVRational{1, 1000000})
                            : av_rescale(index_, int64_t{1000000} * facts_.fps_den, facts_.fps_num);
    ++index_;
    av_packet_unref(packet_);
    return true;
  }
  return false;
}

bool AccessUnitSource::next(AccessUnit &unit) {
  for (;;) {
    if (fill_from_filter(unit)) return true;
    if (input_ended_) return false;
    const int result = av_read_frame(format_, packet_);
    if (result < 0) {
      if (result != AVERROR_EOF) read_error_ = av_error_text(result);
      input_ended_ = true;
      av_bsf_send_packet(filter_, nullptr);
      continue;
    }
    if (packet_->stream_index != stream_index_) {
      av_packet_unref(packet_);
      continue;
    }
    if (av_bsf_send_packet(filter_, packet_) < 0) {
      ++damaged_packets_;
      av_packet_unref(packet_);
    }
  }
}

}  // namespace quorix::cli
