/*
 * Opening reads the head of the input, or all of standard input, to settle the codec, then hands
 * the input to libavformat and runs its video packets through an Annex B bitstream filter. The
 * stream's facts are gathered on the way, and units read while hunting for an SPS wait in a queue.
 * next() empties that queue before it pulls more packets, so callers see stream order. The filter
 * and the packet are shared by the look-ahead and by normal reading, so both must exist before
 * either starts.
 */
#include "cmd_decode_video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "av_input.h"
#include "cli_util.h"
#include "file_kinds.h"
#include "output_file.h"

namespace quorix::cli {
namespace {

// Enough of a raw stream to find its first parameter sets.
constexpr size_t kSniffBytes = size_t{1} << 20;
// Units read ahead at most for an SPS that neither the container's
// configuration nor the first bytes held.
constexpr size_t kMaxReadAhead = 64;

// Only raw stream names give a codec; a container name such as an MP4 gives nullopt, as does an
// unknown one.
std::optional<VideoCodecKind> codec_of_name(const std::string &path) {
  switch (file_kind_of(path)) {
    case FileKind::kH264:
      return VideoCodecKind::kH264;
    case FileKind::kHevc:
      return VideoCodecKind::kHevc;
    default:
      return std::nullopt;
  }
}

const AVInputFormat *raw_demuxer(VideoCodecKind codec) {
  return av_find_input_format(codec == VideoCodecKind::kHevc ? "hevc" : "h264");
}

// The colour the SPS's VUI names, else the container's description.
void read_colour(const AVCodecParameters &parameters, StreamFacts &facts) {
  // An SPS that states either value wins outright: the container is not asked for the other half,
  // so the two sources never mix. Negative means the SPS did not say, and full_range then stays
  // empty.
  if (const auto &sequence = facts.sequence;
      sequence && (sequence->full_range >= 0 || sequence->matrix_coefficients >= 0)) {
    facts.matrix = matrix_of_code(sequence->matrix_coefficients);
    if (sequence->full_range >= 0) facts.full_range = sequence->full_range == 1;
    facts.colour_origin = "the stream";
    return;
  }
  if (parameters.color_space != AVCOL_SPC_UNSPECIFIED)
    facts.matrix = matrix_of_code(parameters.color_space);
  if (parameters.color_range != AVCOL_RANGE_UNSPECIFIED)
    facts.full_range = parameters.color_range == AVCOL_RANGE_JPEG;
  if (facts.matrix || facts.full_range) facts.colour_origin = "the container";
}

}  // namespace

ColourChoice stream_colour(const StreamFacts &facts, const ColourRequest &request) {
  // The height picks the default matrix when nothing names one, so the coded stream's own figure
  // goes before the container's.
  const int height = facts.sequence ? facts.sequence->height : facts.height;
  return choose_colour(request, facts.matrix, facts.full_range,
                       facts.colour_origin.empty() ? "the stream" : facts.colour_origin, height);
}

std::unique_ptr<AccessUnitSource> AccessUnitSource::open(const std::string &path,
                                                         std::optional<VideoCodecKind> codec) {
  // libavformat's own messages stay out of the tool's output; it says what
  // went wrong itself.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<AccessUnitSource> source(new AccessUnitSource());
  StreamFacts &facts = source->facts_;
  const bool standard_input = is_standard_stream(path);
  const std::string label = standard_input ? "standard input" : path;
  // A raw stream is told by its content: its parameter sets name the codec,
  // whatever the file is called.
  std::vector<uint8_t> bytes;
  // Standard input cannot be rewound, so it is read whole and later demuxed from memory; a file
  // gives only its head here and is reopened by path.
  if (!read_file(path, bytes, standard_input ? SIZE_MAX : kSniffBytes)) return nullptr;
  const std::optional<VideoCodecKind> content = detect_annexb_codec(bytes.data(), bytes.size());
  const std::optional<VideoCodecKind> named = codec_of_name(path);
  if (content && codec && *codec != *content) {
    error(std::string("--codec: ") + label + " holds " + codec_name(*content) +
          " (told by its parameter sets)");
    return nullptr;
  }
  if (content && named && *named != *content)
    facts.note = label + " is named as " + codec_name(*named) + " but holds " +
                 codec_name(*content) + " (told by its parameter sets): decoded as " +
                 codec_name(*content);
  // Without parameter sets at its start a stream named (or forced) raw is
  // still read as raw; anything else is probed.
  const std::optional<VideoCodecKind> raw = content ? content : codec && named ? codec : named;
  const AVInputFormat *format = raw ? raw_demuxer(*raw) : nullptr;
  // This has to run before the next statement, which moves the bytes away for standard input.
  const std::optional<SequenceFacts> first_sequence =
      raw ? find_sequence(*raw, bytes.data(), bytes.size()) : std::nullopt;
  source->input_ = standard_input ? FormatInput::open_bytes(label, std::move(bytes), format)
                                  : FormatInput::open(path, format);
  if (!source->input_) return nullptr;
  AVFormatContext *context = source->input_->context();
  source->stream_index_ = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (source->stream_index_ < 0) {
    error(label + " holds no video stream");
    return nullptr;
  }
  const AVStream *stream = context->streams[source->stream_index_];
  const AVCodecParameters *parameters = stream->codecpar;
  // Probing may find any codec, so the type is checked again here whatever the name or the option
  // said.
  if (parameters->codec_id != AV_CODEC_ID_H264 && parameters->codec_id != AV_CODEC_ID_HEVC) {
    error(label + ": the video is " + avcodec_get_name(parameters->codec_id) +
          ", not H.264 or HEVC");
    return nullptr;
  }
  facts.codec =
      parameters->codec_id == AV_CODEC_ID_HEVC ? VideoCodecKind::kHevc : VideoCodecKind::kH264;
  // The earlier check needs parameter sets in the first bytes; this one also covers containers,
  // where the codec is known only after demuxing.
  if (codec && *codec != facts.codec) {
    error(std::string("--codec: ") + label + " holds " + codec_name(facts.codec));
    return nullptr;
  }
  const std::string container = input_format_name(context->iformat);
  facts.container = container == "h264" || container == "hevc" ? "raw Annex B" : container;
  if (!raw && named && facts.note.empty())
    facts.note = label + " is named as raw " + std::string(codec_name(*named)) + " but is a " +
                 container + " file";
  facts.width = parameters->width;
  facts.height = parameters->height;
  // The average rate goes first, then libavformat's guess; if neither is usable, facts keeps 25/1,
  // so the timestamp fallback never divides by zero.
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    facts.fps_num = rate.num;
    facts.fps_den = rate.den;
  }
  // Without a frame count the duration, in microseconds, is turned into frames: 10000000 at
  // 30000/1001 gives 299.7, rounded to 300.
  if (stream->nb_frames > 0)
    facts.frames_hint = stream->nb_frames;
  else if (context->duration > 0 && rate.num > 0 && rate.den > 0)
    facts.frames_hint = av_rescale(context->duration, rate.num, int64_t{AV_TIME_BASE} * rate.den);

  const AVBitStreamFilter *filter = av_bsf_get_by_name(
      facts.codec == VideoCodecKind::kHevc ? "hevc_mp4toannexb" : "h264_mp4toannexb");
  // The order is fixed by the filter API: parameters and time base go in before av_bsf_init, which
  // fills par_out. On failure the destructor frees whatever was allocated.
  if (!filter || av_bsf_alloc(filter, &source->filter_) < 0 ||
      avcodec_parameters_copy(source->filter_->par_in, parameters) < 0 ||
      (source->filter_->time_base_in = stream->time_base, av_bsf_init(source->filter_) < 0)) {
    error("cannot convert the units of " + label + " to Annex B");
    return nullptr;
  }
  source->packet_ = av_packet_alloc();
  if (!source->packet_) return nullptr;
  // The first SPS: in the codec configuration (Annex B after the filter),
  // else in the first bytes, else in the first units.
  const AVCodecParameters *configured = source->filter_->par_out;
  facts.sequence = find_sequence(facts.codec, configured->extradata,
                                 static_cast<size_t>(configured->extradata_size));
  // The SPS from the first bytes was parsed as the raw codec, so it counts only if the demuxer
  // settled on the same one.
  if (!facts.sequence && raw && *raw == facts.codec) facts.sequence = first_sequence;
  // The last resort comes this late because it reads real units, which needs the filter, the
  // packet, the codec and the frame rate in place.
  if (!facts.sequence) source->find_sequence_in_units();
  read_colour(*parameters, facts);
  return source;
}

// Both calls accept null, so a source abandoned halfway through open() is released the same way.
// The filter goes before input_, which is destroyed after this body.
AccessUnitSource::~AccessUnitSource() {
  av_packet_free(&packet_);
  av_bsf_free(&filter_);
}

void AccessUnitSource::find_sequence_in_units() {
  AccessUnit unit;
  // Every unit read is queued, with or without an SPS, so nothing is lost to the caller. The
  // search ends at the first SPS, at 64 units or at the end of input.
  while (!facts_.sequence && read_ahead_.size() < kMaxReadAhead && read_unit(unit)) {
    facts_.sequence = find_sequence(facts_.codec, unit.bytes.data(), unit.bytes.size());
    read_ahead_.push_back(std::move(unit));
  }
}

// Returns false when the filter has nothing ready, which means it wants another packet or is
// drained; read_unit tells the two apart.
bool AccessUnitSource::fill_from_filter(AccessUnit &unit) {
  while (av_bsf_receive_packet(filter_, packet_) == 0) {
    if (packet_->size <= 0) {
      av_packet_unref(packet_);
      continue;
    }
    unit.bytes.assign(packet_->data, packet_->data + packet_->size);
    unit.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    // A packet marked corrupt is counted but still handed out.
    if (packet_->flags & AV_PKT_FLAG_CORRUPT) ++damaged_packets_;
    const AVRational base = input_->context()->streams[stream_index_]->time_base;
    // Presentation time is preferred, then decoding time: 9000 in a 1/90000 base becomes 100000
    // us. With neither, the unit's index and the frame rate stand in: index 3 at 25/1 gives 120000
    // us.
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
  if (read_ahead_.empty()) return read_unit(unit);
  unit = std::move(read_ahead_.front());
  read_ahead_.pop_front();
  return true;
}

bool AccessUnitSource::read_unit(AccessUnit &unit) {
  for (;;) {
    // The filter is emptied before it is fed again, since one packet may yield several and it
    // refuses new input while output is pending.
    if (fill_from_filter(unit)) return true;
    if (input_ended_) return false;
    const int result = av_read_frame(input_->context(), packet_);
    if (result < 0) {
      // End of file leaves read_error_ empty; any other failure is kept as text, and both end the
      // input.
      if (result != AVERROR_EOF) read_error_ = av_error_text(result);
      input_ended_ = true;
      // A null packet tells the filter that no more will come; the loop then goes round once more
      // to collect what it still holds.
      av_bsf_send_packet(filter_, nullptr);
      continue;
    }
    if (packet_->stream_index != stream_index_) {
      av_packet_unref(packet_);
      continue;
    }
    // On success the filter takes over the packet's reference; on failure it stays here and must
    // be dropped before the next read.
    if (av_bsf_send_packet(filter_, packet_) < 0) {
      ++damaged_packets_;
      av_packet_unref(packet_);
    }
  }
}

}  // namespace quorix::cli
