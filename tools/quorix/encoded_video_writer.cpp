/*
 * Writes encoded H.264 or HEVC packets either as a bare Annex B stream or into MP4, Matroska or
 * MPEG-TS through libavformat. Each packet is copied, passed through a bitstream filter that puts
 * colour and pixel aspect into the parameter sets, and handed to the writer's emit. The container
 * writer holds its header back until the first filtered packet, then slips in the audio due before
 * each picture. finish drains the filter, closes the container and commits the output; without
 * that commit the output is dropped.
 */
#include "encoded_video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "av_input.h"
#include "cli_util.h"
#include "colour.h"
#include "output_file.h"

namespace quorix::cli {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// av_packet_free wants the address of a pointer and clears it; here that is the deleter's own
// copy.
struct PacketFree {
  void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// libavcodec's h264_metadata / hevc_metadata filter, set to write what is
// known of the colour and the pixel aspect into every parameter set; a
// pass-through when nothing is known.
class MetadataFilter {
 public:
  // Freeing a null context does nothing, so this also suits a filter that was never made.
  ~MetadataFilter() { av_bsf_free(&context_); }

  // Prints why and returns false when the filter cannot be made.
  bool open(const EncodedStreamDescription &stream) {
    std::vector<std::pair<const char *, int>> fields;
    // Only known values are collected. An empty optional or a negative code means unknown, and
    // that field of the stream stays as the encoder wrote it. 0 is a real value and is passed on.
    if (stream.full_range) fields.emplace_back("video_full_range_flag", *stream.full_range);
    if (stream.colour_primaries >= 0)
      fields.emplace_back("colour_primaries", stream.colour_primaries);
    if (stream.transfer_characteristics >= 0)
      fields.emplace_back("transfer_characteristics", stream.transfer_characteristics);
    if (stream.matrix)
      fields.emplace_back("matrix_coefficients", matrix_coefficients_code(*stream.matrix));
    if (stream.chroma_location >= 0)
      fields.emplace_back("chroma_sample_loc_type", stream.chroma_location);
    const bool aspect = stream.sar_num > 0 && stream.sar_den > 0;
    // With nothing to write context_ stays null, which run takes as the sign to pass packets
    // straight through.
    if (fields.empty() && !aspect) return true;
    const char *name = stream.codec == VideoCodecKind::kHevc ? "hevc_metadata" : "h264_metadata";
    const AVBitStreamFilter *filter = av_bsf_get_by_name(name);
    if (!filter) {
      error(std::string("libavcodec has no ") + name +
            " filter: the stream cannot carry its colour");
      return false;
    }
    if (av_bsf_alloc(filter, &context_) < 0) return false;
    // The codec parameters, the time base and the options all have to be set before av_bsf_init,
    // which reads them to set the filter up.
    context_->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
    context_->par_in->codec_id =
        stream.codec == VideoCodecKind::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    context_->par_in->width = stream.width;
    context_->par_in->height = stream.height;
    context_->time_base_in = kMicroseconds;
    for (const auto &[field, value] : fields) av_opt_set_int(context_->priv_data, field, value, 0);
    if (aspect)
      av_opt_set_q(context_->priv_data, "sample_aspect_ratio",
                   AVRational{stream.sar_num, stream.sar_den}, 0);
    if (const int result = av_bsf_init(context_); result < 0) {
      error(std::string(name) + ": " + av_error_text(result));
      return false;
    }
    return true;
  }
  // The filter libavcodec lacks ("" when none is missing).
  const std::string &missing() const { return missing_; }

  // Sends `packet` (null at the end) and hands every packet that comes out
  // to `take`; false when the filter fails or `take` does.
  template <typename Take>
  bool run(AVPacket *packet, Take take) {
    // Without a filter the caller's own packet goes to take. The null that marks the end has
    // nothing to deliver and counts as success.
    if (!context_) return !packet || take(packet);
    // On success the filter takes over the packet's reference and leaves the caller's packet
    // blank. A null packet tells it that the stream has ended.
    int result = av_bsf_send_packet(context_, packet);
    if (result < 0) {
      error("the parameter sets could not be rewritten: " + av_error_text(result));
      return false;
    }
    Packet out(av_packet_alloc());
    if (!out) return false;
    // One packet in may give none or several out, so the filter is drained after every send;
    // otherwise a later send could be refused.
    while ((result = av_bsf_receive_packet(context_, out.get())) == 0) {
      const bool taken = take(out.get());
      // Drops whatever reference take left behind, so the packet can be filled again. If take
      // moved the reference away, this changes nothing.
      av_packet_unref(out.get());
      if (!taken) return false;
    }
    // EAGAIN means the filter wants more input and EOF that it is fully drained. Both are the
    // normal end of the loop.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    error("the parameter sets could not be rewritten: " + av_error_text(result));
    return false;
  }

 private:
  AVBSFContext *context_ = nullptr;
  std::string missing_;
};

// What the writers share: the filter in front of each packet, and the text
// of what the colour went into.
class FilteredWriter : public EncodedVideoWriter {
 public:
  // Copies the data, so the caller may reuse its buffer after the call. av_new_packet also adds
  // the padding libavcodec expects after the payload.
  bool write(const uint8_t *data, size_t size, int64_t time_us, bool key) override {
    Packet packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
      error("out of memory for a packet");
      return false;
    }
    std::memcpy(packet->data, data, size);
    // Decoding and display time are the same, so packets must arrive in display order, without
    // reordered pictures.
    packet->pts = packet->dts = time_us;
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    return filter_.run(packet.get(), [this](AVPacket *out) { return emit(out); });
  }
  bool finish() override {
    // The packets still in the filter must be out before the file is closed, and close is skipped
    // when one of them fails.
    return filter_.run(nullptr, [this](AVPacket *out) { return emit(out); }) && close();
  }

 protected:
  bool open_filter(const EncodedStreamDescription &stream) {
    stream_ = stream;
    return filter_.open(stream);
  }
  // One filtered packet, times in microseconds.
  virtual bool emit(AVPacket *packet) = 0;
  // Called once the filter is drained; it completes the file and commits it.
  virtual bool close() = 0;
  // ", written into the stream's VUI" and `more`, or why not.
  std::string colour_text(const std::string &more) const {
    if (!stream_.matrix && !stream_.full_range && stream_.colour_primaries < 0) return "";
    if (!filter_.missing().empty())
      return more.empty() ? ", not written (this libavcodec has no " + filter_.missing() + ")"
                          : ", written into" + more + " only (this libavcodec has no " +
                                filter_.missing() + " for the VUI)";
    return ", written into the stream's VUI" + (more.empty() ? "" : " and" + more);
  }

  EncodedStreamDescription stream_;
  MetadataFilter filter_;
};

class AnnexBWriter final : public FilteredWriter {
 public:
  bool open(const std::string &path, const EncodedStreamDescription &stream) {
    out_ = OutputFile::open(path);
    // The output is opened first. If the filter then fails, the factory calls discard, which lets
    // the output go.
    return out_ && open_filter(stream);
  }
  // Without a commit the temporary file goes with the output.
  void discard() override { out_.reset(); }
  std::string colour_written() const override { return colour_text(""); }

 private:
  bool emit(AVPacket *packet) override {
    // The filtered bytes go out unchanged; a bare stream has no place for the packet's times or
    // its key flag.
    return out_->write(packet->data, static_cast<size_t>(packet->size));
  }
  bool close() override { return out_->commit(); }

  std::unique_ptr<OutputFile> out_;
};

class ContainerWriter final : public FilteredWriter {
 public:
  // The body runs before the members are destroyed, so libavformat's handle is closed before out_
  // goes.
  ~ContainerWriter() override { release(); }

  bool open(const std::string &path, VideoContainer container,
            const EncodedStreamDescription &stream, const AacTrack *audio, int64_t audio_frames) {
    path_ = path;
    // Only the pointer is kept, so the caller's track must outlive the writer's last write and
    // finish.
    audio_ = audio;
    audio_frames_ = audio_frames;
    out_ = OutputFile::open(path);
    if (!out_) return false;
    // An empty path stands for standard output. libavformat opens its file by path here, so a
    // container cannot go there.
    if (out_->writing_path().empty()) {
      error(std::string("cannot write ") + container_name(container) +
            " to standard output (write Annex B there)");
      return false;
    }
    // The format is named outright, not guessed from the extension, and whatever is neither
    // Matroska nor MPEG-TS becomes MP4.
    const char *format = container == VideoContainer::kMatroska ? "matroska"
                         : container == VideoContainer::kMpegTs ? "mpegts"
                                                                : "mp4";
    int result = avformat_alloc_output_context2(&context_, nullptr, format, path.c_str());
    if (result < 0 || !context_) {
      error("cannot write " + path + ": " + av_error_text(result));
      return false;
    }
    if (!add_video_stream(stream)) return false;
    if (audio_ && !(audio_stream_ = add_aac_stream(context_, *audio_))) return false;
    // libavformat writes to the path out_ supplies, while messages name the path the user gave.
    // The final output appears only with the commit in close.
    if ((result = avio_open(&context_->pb, out_->writing_path().c_str(), AVIO_FLAG_WRITE)) < 0) {
      error("cannot write " + path + ": " + av_error_text(result));
      return false;
    }
    return open_filter(stream);
  }
  // Without a commit the temporary file goes with the output.
  void discard() override {
    release();
    out_.reset();
  }
  std::string colour_written() const override { return colour_text(" the container"); }

 private:
  bool add_video_stream(const EncodedStreamDescription &stream) {
    video_ = avformat_new_stream(context_, nullptr);
    if (!video_) return false;
    AVCodecParameters *p = video_->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = stream.codec == VideoCodecKind::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    p->width = stream.width;
    p->height = stream.height;
    p->field_order = AV_FIELD_PROGRESSIVE;
    // The aspect is set on both the codec parameters and the stream, as libavformat has a field in
    // each. A zero or negative part means unknown.
    if (stream.sar_num > 0 && stream.sar_den > 0) {
      p->sample_aspect_ratio = AVRational{stream.sar_num, stream.sar_den};
      video_->sample_aspect_ratio = p->sample_aspect_ratio;
    }
    if (stream.full_range)
      p->color_range = *stream.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (stream.matrix)
      p->color_space = static_cast<AVColorSpace>(matrix_coefficients_code(*stream.matrix));
    if (stream.colour_primaries >= 0)
      p->color_primaries = static_cast<AVColorPrimaries>(stream.colour_primaries);
    if (stream.transfer_characteristics >= 0)
      p->color_trc = static_cast<AVColorTransferCharacteristic>(stream.transfer_characteristics);
    // libavutil's enum keeps 0 for unspecified, so it runs one ahead of the stream's code: type 0,
    // left, becomes 1, AVCHROMA_LOC_LEFT.
    if (stream.chroma_location >= 0)
      p->chroma_location = static_cast<AVChromaLocation>(stream.chroma_location + 1);
    frame_rate_ = AVRational{stream.fps_num, stream.fps_den};
    video_->avg_frame_rate = video_->r_frame_rate = frame_rate_;
    // This is only a wish: avformat_write_header may pick another time base, so emit reads it from
    // the stream after the header is written.
    video_->time_base = av_inv_q(frame_rate_);
    return true;
  }

  // The container's header once the first packet shows the parameter sets
  // (the codec configuration MP4 and Matroska keep in their header).
  bool write_header(const AVPacket &first) {
    // The first packet has already been through the filter, so the parameter sets kept in the
    // header carry the same colour as those in the stream.
    const std::vector<uint8_t> sets =
        parameter_set_units(stream_.codec, first.data, static_cast<size_t>(first.size));
    if (sets.empty()) {
      error("the encoder's first packet holds no parameter sets");
      return false;
    }
    AVCodecParameters *p = video_->codecpar;
    // Allocated with libavutil because the codec parameters own the buffer and free it with the
    // context. The zeroed padding is needed since libavcodec's readers may read past the end.
    p->extradata = static_cast<uint8_t *>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) return false;
    std::memcpy(p->extradata, sets.data(), sets.size());
    p->extradata_size = static_cast<int>(sets.size());
    if (const int result = avformat_write_header(context_, nullptr); result < 0) {
      error("cannot write " + path_ + ": " + av_error_text(result));
      return false;
    }
    header_written_ = true;
    return true;
  }

  // The audio units that start before `until` (in microseconds), all of
  // them when nullopt.
  bool write_audio(std::optional<int64_t> until) {
    if (!audio_) return true;
    Packet packet(av_packet_alloc());
    if (!packet) return false;
    // next_audio_unit_ lives across calls, so each call goes on where the last one stopped.
    for (; next_audio_unit_ < audio_->units.size(); ++next_audio_unit_) {
      if (!fill_aac_packet(packet.get(), *audio_, next_audio_unit_, audio_frames_, *audio_stream_))
        return false;
      // A unit that starts exactly at the limit is still written. With units starting at 0, 21333
      // and 42666 and a picture at 33333, the first two pass. The third is dropped here without
      // moving the index, and is filled again on a later call.
      if (until && av_rescale_q(packet->pts, audio_stream_->time_base, kMicroseconds) > *until) {
        av_packet_unref(packet.get());
        break;
      }
      if (!interleave(packet.get())) return false;
    }
    return true;
  }

  bool interleave(AVPacket *packet) {
    // av_interleaved_write_frame takes the packet's reference.
    const int result = av_interleaved_write_frame(context_, packet);
    if (result < 0) {
      error("cannot write " + path_ + ": " + av_error_text(result));
      return false;
    }
    return true;
  }

  bool emit(AVPacket *packet) override {
    // The header has to come before any audio too, because it settles the time bases that
    // write_audio and the rescaling below rely on.
    if (!header_written_ && !write_header(*packet)) return false;
    const int64_t time_us = packet->pts;
    if (!write_audio(time_us)) return false;
    // Frame times from microseconds: the tool's own times are whole frames.
    const AVRational frame_base = av_inv_q(frame_rate_);
    // Rounding to the nearest frame undoes the loss from whole microseconds: at 30 frames a
    // second, 33333 is 0.99999 frames and becomes 1. Rounding down would give 0 and repeat the
    // first frame's time. PASS_MINMAX lets the special value for a missing time through unchanged.
    packet->pts = packet->dts =
        av_rescale_q_rnd(time_us, kMicroseconds, frame_base,
                         static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    packet->duration = 1;
    packet->stream_index = video_->index;
    // Moves times and duration from frames to the stream's own units: at 30 frames a second and a
    // base of 1/90000, frame 1 becomes 3000 and so does its duration.
    av_packet_rescale_ts(packet, frame_base, video_->time_base);
    return interleave(packet);
  }

  bool close() override {
    // No header means no packet ever arrived, and a trailer must not be written without a header.
    if (!header_written_) {
      error("the encoder made no packet");
      return false;
    }
    // Writes the audio left after the last picture, with no time limit.
    if (!write_audio(std::nullopt)) return false;
    // The trailer also flushes the packets libavformat still holds for interleaving. The file is
    // closed next because buffered bytes may fail only then, and the commit must wait for both
    // results.
    int result = av_write_trailer(context_);
    if (result >= 0) result = avio_closep(&context_->pb);
    if (result < 0) {
      error("cannot write " + path_ + ": " + av_error_text(result));
      return false;
    }
    return out_->commit();
  }

  void release() {
    if (!context_) return;
    // After a normal close pb is already null, so the file is not closed twice. The streams and
    // their extradata go with the context.
    if (context_->pb) avio_closep(&context_->pb);
    avformat_free_context(context_);
    // Cleared so that a second call, from the destructor after discard, returns at once.
    context_ = nullptr;
  }

  std::string path_;
  std::unique_ptr<OutputFile> out_;
  AVFormatContext *context_ = nullptr;
  AVStream *video_ = nullptr;
  AVStream *audio_stream_ = nullptr;
  AVRational frame_rate_{30, 1};
  const AacTrack *audio_ = nullptr;
  int64_t audio_frames_ = 0;
  size_t next_audio_unit_ = 0;
  bool header_written_ = false;
};

}  // namespace

const char *container_name(VideoContainer container) {
  switch (container) {
    case VideoContainer::kMp4:
      return "MP4";
    case VideoContainer::kMatroska:
      return "Matroska";
    case VideoContainer::kMpegTs:
      return "MPEG-TS";
    default:
      return "Annex B";
  }
}

// Both branches discard a writer whose open failed, so a half-opened output is let go and the
// caller sees only nullptr. The audio arguments are used for containers only; Annex B ignores
// them.
std::unique_ptr<EncodedVideoWriter> EncodedVideoWriter::open(const std::string &path,
                                                             VideoContainer container,
                                                             const EncodedStreamDescription &stream,
                                                             const AacTrack *audio,
                                                             int64_t audio_frames) {
  if (container == VideoContainer::kAnnexB) {
    auto writer = std::make_unique<AnnexBWriter>();
    if (!writer->open(path, stream)) {
      writer->discard();
      return nullptr;
    }
    return writer;
  }
  auto writer = std::make_unique<ContainerWriter>();
  if (!writer->open(path, container, stream, audio, audio_frames)) {
    writer->discard();
    return nullptr;
  }
  return writer;
}

}  // namespace quorix::cli
