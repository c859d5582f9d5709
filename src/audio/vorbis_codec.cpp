#include "audio/vorbis_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <new>

namespace quorix::audio {
namespace {

// Added to the level of every message the decoder logs about our context, so
// that none reaches the default log: damaged input is reported by return
// values only. Even an error (16) ends up past AV_LOG_TRACE (56); the offset
// must stay below 256, since the default log keeps only a level's low byte
// (the bits above are a colour).
constexpr int kQuietLogOffset = 64;

// Audio packets are rarely larger than this.
constexpr size_t kFirstBufferSize = 4096;

// Where each channel of a Vorbis stream of up to eight channels sits (the
// Vorbis I channel mappings). libavcodec moves these into its own order; the
// decoder's layout says where each went. Past eight channels the order is the
// stream's and libavcodec keeps it.
constexpr AVChannel kVorbisOrder[8][8] = {
    {AV_CHAN_FRONT_CENTER},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_LEFT,
     AV_CHAN_BACK_RIGHT},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_LEFT,
     AV_CHAN_BACK_RIGHT, AV_CHAN_LOW_FREQUENCY},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT, AV_CHAN_SIDE_LEFT,
     AV_CHAN_SIDE_RIGHT, AV_CHAN_BACK_CENTER, AV_CHAN_LOW_FREQUENCY},
    {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT, AV_CHAN_SIDE_LEFT,
     AV_CHAN_SIDE_RIGHT, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT, AV_CHAN_LOW_FREQUENCY},
};

// A comment header with no vendor and no comments: the decoder does not read
// the file's own, which may be large (embedded pictures).
constexpr uint8_t kEmptyComment[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Appends `size` in Xiph lacing: as many 255s as it holds, then the rest.
uint8_t *put_xiph_length(uint8_t *out, size_t size) {
  for (; size >= 255; size -= 255) *out++ = 255;
  *out++ = static_cast<uint8_t>(size);
  return out;
}

// The three headers as libavcodec wants them: a count of 2, the Xiph-laced
// sizes of the first two, then the packets, then zeroed padding.
bool set_extradata(AVCodecContext *context, std::span<const uint8_t> id,
                   std::span<const uint8_t> setup) {
  const size_t size = 1 + id.size() / 255 + 1 + sizeof(kEmptyComment) / 255 + 1 + id.size() +
                      sizeof(kEmptyComment) + setup.size();
  if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  auto *extradata = static_cast<uint8_t *>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extradata) throw std::bad_alloc();
  uint8_t *out = extradata;
  *out++ = 2;
  out = put_xiph_length(out, id.size());
  out = put_xiph_length(out, sizeof(kEmptyComment));
  out = std::copy(id.begin(), id.end(), out);
  out = std::copy(std::begin(kEmptyComment), std::end(kEmptyComment), out);
  std::copy(setup.begin(), setup.end(), out);
  context->extradata = extradata;
  context->extradata_size = static_cast<int>(size);
  return true;
}

}  // namespace

void VorbisCodec::ContextDeleter::operator()(AVCodecContext *context) const {
  avcodec_free_context(&context);
}
void VorbisCodec::FrameDeleter::operator()(AVFrame *frame) const {
  av_frame_free(&frame);
}
void VorbisCodec::PacketDeleter::operator()(AVPacket *packet) const {
  av_packet_free(&packet);
}
void VorbisCodec::BufferDeleter::operator()(AVBufferRef *buffer) const {
  av_buffer_unref(&buffer);
}

bool VorbisCodec::open(const VorbisIdHeader &id, std::span<const uint8_t> id_packet,
                       std::span<const uint8_t> setup_packet) {
  if (id.channels < 1 || id.channels > kMaxChannels) return false;
  const AVCodec *codec = avcodec_find_decoder_by_name("vorbis");
  if (!codec) return false;
  context_.reset(avcodec_alloc_context3(codec));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!context_ || !frame_ || !packet_) throw std::bad_alloc();
  context_->log_level_offset = kQuietLogOffset;
  context_->thread_count = 1;
  if (!set_extradata(context_.get(), id_packet, setup_packet)) return false;
  if (avcodec_open2(context_.get(), codec, nullptr) < 0) return false;
  channels_ = id.channels;
  max_frames_ = id.long_block / 2;
  return context_->sample_fmt == AV_SAMPLE_FMT_FLTP &&
         context_->ch_layout.nb_channels == id.channels &&
         static_cast<uint32_t>(context_->sample_rate) == id.sample_rate && map_channels();
}

bool VorbisCodec::map_channels() {
  const AVChannelLayout &layout = context_->ch_layout;
  for (int c = 0; c < channels_; ++c) {
    if (channels_ > 8) {
      plane_[c] = c;
      continue;
    }
    plane_[c] = av_channel_layout_index_from_channel(&layout, kVorbisOrder[channels_ - 1][c]);
    if (plane_[c] < 0) return false;
  }
  return true;
}

int VorbisCodec::decode(const OggPacket &packet) {
  // An empty packet would tell the decoder to drain.
  if (packet.size == 0 || packet.size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return -1;
  // The packet goes in a buffer of ours, reused once the decoder lets go of it.
  const size_t needed = packet.size + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!buffer_ || buffer_->size < needed || !av_buffer_is_writable(buffer_.get())) {
    buffer_.reset(av_buffer_alloc(std::max<size_t>(needed, kFirstBufferSize)));
    if (!buffer_) throw std::bad_alloc();
  }
  uint8_t *out = buffer_->data;
  for (std::span<const uint8_t> piece : packet.pieces)
    out = std::copy(piece.begin(), piece.end(), out);
  std::fill_n(out, AV_INPUT_BUFFER_PADDING_SIZE, uint8_t{0});
  av_packet_unref(packet_.get());
  packet_->buf = av_buffer_ref(buffer_.get());
  if (!packet_->buf) throw std::bad_alloc();
  packet_->data = buffer_->data;
  packet_->size = static_cast<int>(packet.size);
  int result = avcodec_send_packet(context_.get(), packet_.get());
  if (result == AVERROR(EAGAIN)) {
    // A block left from before: drop it and try again.
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
    }
    result = avcodec_send_packet(context_.get(), packet_.get());
  }
  av_packet_unref(packet_.get());
  if (result == AVERROR(ENOMEM)) throw std::bad_alloc();
  if (result < 0) return -1;
  result = avcodec_receive_frame(context_.get(), frame_.get());
  if (result == AVERROR(EAGAIN)) return 0;
  if (result == AVERROR(ENOMEM)) throw std::bad_alloc();
  if (result < 0) return -1;
  const AVFrame &frame = *frame_;
  if (frame.format != AV_SAMPLE_FMT_FLTP || frame.ch_layout.nb_channels != channels_ ||
      frame.nb_samples < 0 || frame.nb_samples > max_frames_ || !frame.extended_data)
    return -1;
  return frame.nb_samples;
}

const float *VorbisCodec::channel(int channel) const {
  return reinterpret_cast<const float *>(frame_->extended_data[plane_[channel]]);
}

void VorbisCodec::restart() {
  avcodec_flush_buffers(context_.get());
}

}  // namespace quorix::audio
