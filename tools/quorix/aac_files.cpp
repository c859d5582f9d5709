/*
 * Turns AAC files into an in-memory track and back. read_aac_file looks at the leading bytes and
 * sends ADTS to read_adts and other input to read_container, which itself falls back on read_adts
 * when the container supplies no configuration. Both fill an AacTrack with bare access units and
 * an AudioSpecificConfig, which parse_asc takes apart again for write_adts. write_mp4 depends on
 * its order: add_aac_stream, the file header, the packets from fill_aac_packet, the trailer, the
 * close, then the commit.
 */
#include "aac_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

#include "av_input.h"
#include "cli_util.h"
#include "output_file.h"

namespace quorix::cli {
namespace {

// Position is the rate index that ADTS headers and AudioSpecificConfigs both store, so the order
// must stay. Indices from 13 up have no entry and are turned away before the lookup.
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                          22050, 16000, 12000, 11025, 8000,  7350};
// Samples per channel that one access unit stands for, at the track's own rate.
constexpr int64_t kFrameSize = 1024;

// The mask 0xF6 keeps the sync bits and the two layer bits, which must be zero, and ignores the
// MPEG version and CRC bits. So FF F1 and FF F9 pass, while an MP3 header FF FB gives 0xF2 and
// fails. Seven bytes is the shortest header.
bool is_adts(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 7 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0;
}

// Hops from header to header by the length each one states, so the next sync word must sit exactly
// where the previous frame ended. On failure the track may already hold the units read so far.
bool read_adts(const std::string &path, const std::vector<uint8_t> &bytes, AacTrack &track) {
  track.container = "ADTS";
  track.framing = "ADTS";
  for (size_t at = 0; at < bytes.size();) {
    if (at + 7 > bytes.size() || bytes[at] != 0xFF || (bytes[at + 1] & 0xF6) != 0xF0) {
      error(path + ": no ADTS header at byte " + std::to_string(at));
      return false;
    }
    const uint8_t *h = bytes.data() + at;
    const size_t header = (h[1] & 1) ? 7 : 9;  // 9 with a CRC
    // Thirteen bits spread over three bytes, counting the header too: h[4] = 63 and h[5] = 0x7F,
    // with the low bits of h[3] zero, give 63 * 8 + 3 = 507, a 500-byte unit behind a 7-byte
    // header.
    const size_t length = (size_t{h[3]} & 3) << 11 | size_t{h[4]} << 3 | h[5] >> 5;
    // Refusing a length no larger than the header also guarantees that the loop moves forward.
    if (length <= header || at + length > bytes.size()) {
      error(path + ": ADTS frame at byte " + std::to_string(at) + " is cut short");
      return false;
    }
    // These two bits hold the number of raw data blocks less one, so zero means a single access
    // unit.
    if ((h[6] & 3) != 0) {
      error(path + ": ADTS frames of several access units are not supported");
      return false;
    }
    // The configuration is taken from the first header alone.
    if (track.units.empty()) {
      const int object_type = (h[2] >> 6) + 1;
      const int rate_index = (h[2] >> 2) & 15;
      const int channel_config = (h[2] & 1) << 2 | h[3] >> 6;
      if (rate_index >= 13) {
        error(path + ": the ADTS header names no sampling rate");
        return false;
      }
      // Packs 5 bits of object type, 4 of rate index and 4 of channel configuration. Type 2 at
      // 48000 Hz (index 3) in stereo gives 0x11 0x90.
      track.asc = {static_cast<uint8_t>(object_type << 3 | rate_index >> 1),
                   static_cast<uint8_t>((rate_index & 1) << 7 | channel_config << 3)};
      track.sample_rate = kRates[rate_index];
      track.trim_rate = track.sample_rate;
      track.channels = channel_config == 7 ? 8 : channel_config;
    }
    track.units.emplace_back(h + header, h + length);
    at += length;
  }
  if (track.units.empty()) {
    error(path + ": no ADTS frames");
    return false;
  }
  return true;
}

// With `bytes` the container is parsed from memory, and the vector is moved from; with null it is
// opened by its path.
bool read_container(const std::string &path, std::vector<uint8_t> *bytes, AacTrack &track) {
  const std::unique_ptr<FormatInput> input =
      bytes ? FormatInput::open_bytes(path, std::move(*bytes)) : FormatInput::open(path);
  if (!input) return false;
  AVFormatContext *context = input->context();
  const char *container = input_format_name(context->iformat);
  const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0 || context->streams[index]->codecpar->codec_id != AV_CODEC_ID_AAC) {
    error(path + ": no AAC track");
    return false;
  }
  const AVStream *stream = context->streams[index];
  const AVCodecParameters *parameters = stream->codecpar;
  // MP4 counts its edit list and its sample times in the track's timescale,
  // which may be the AAC core's rate where SBR doubles the output's.
  const bool mp4 = std::strcmp(container, "MP4") == 0;
  // An SBR track with a time base of 1/24000 and 48000 Hz output gets 24000 here, so its trimming
  // is not counted at the doubled rate.
  track.trim_rate = mp4 && stream->time_base.num == 1 && stream->time_base.den > 0
                        ? stream->time_base.den
                        : parameters->sample_rate;
  std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(),
                                                         [](AVPacket *p) { av_packet_free(&p); });
  if (!packet) return false;
  // Without an AudioSpecificConfig the units carry ADTS headers (AAC in
  // MPEG-TS): they are read as an ADTS stream.
  const bool adts_inside = parameters->extradata_size <= 0;
  std::vector<uint8_t> adts;
  int64_t end = INT64_MIN;
  int result = 0;
  // Packets of other streams arrive here as well and are dropped; each one is unreferenced before
  // the packet is reused.
  while ((result = av_read_frame(context, packet.get())) >= 0) {
    if (packet->stream_index == index && packet->size > 0) {
      // The container's trimming (an edit list's priming, Matroska's padding).
      size_t side_size = 0;
      if (const uint8_t *skip =
              av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &side_size);
          skip && side_size >= 8) {
        // Two little-endian 32-bit counts: 40 08 00 00 reads as 2112 samples. The cast on the top
        // byte keeps its shift out of the sign bit of an int.
        const uint32_t start = skip[0] | skip[1] << 8 | skip[2] << 16 | uint32_t{skip[3]} << 24;
        const uint32_t padding = skip[4] | skip[5] << 8 | skip[6] << 16 | uint32_t{skip[7]} << 24;
        track.skip_start += start;
        track.skip_end += padding;
      }
      // The latest end seen, which does not rely on the last packet being the one with timing.
      if (packet->pts != AV_NOPTS_VALUE && packet->duration > 0)
        end = std::max(end, packet->pts + packet->duration);
      if (adts_inside)
        adts.insert(adts.end(), packet->data, packet->data + packet->size);
      else
        track.units.emplace_back(packet->data, packet->data + packet->size);
    }
    av_packet_unref(packet.get());
  }
  // av_read_frame returns a negative value for the end of the file and for errors alike; only the
  // former means the track is complete.
  if (result != AVERROR_EOF) {
    error(path + ": " + av_error_text(result));
    return false;
  }
  if (adts_inside) {
    if (!is_adts(adts)) {
      error(path + ": the AAC track has neither an AudioSpecificConfig nor ADTS headers");
      return false;
    }
    if (!read_adts(path, adts, track)) return false;
    // read_adts has set the container to "ADTS" and trim_rate to the header's rate; the
    // container's real name is put back here.
    track.container = container;
    track.framing = "ADTS";
    return true;
  }
  track.container = container;
  track.framing = "raw";
  // Copied, because the parameters belong to the context, which goes away with `input`.
  track.asc.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);
  track.sample_rate = parameters->sample_rate;
  track.channels = parameters->ch_layout.nb_channels;
  // MP4's presentation runs from time 0 (the priming before it) to the end
  // of its last sample, or of its edit list when that ends sooner: what
  // follows is the encoder's padding.
  if (mp4 && end > 0) {
    // With samples ending at 48128 and a stream duration of 48000, the presentation is 48000 long.
    if (stream->duration > 0) end = std::min(end, stream->duration);
    track.presented_frames = av_rescale_q(end, stream->time_base, AVRational{1, track.trim_rate});
  }
  return true;
}

}  // namespace

// Undoes the packing in read_adts: 0x11 0x90 gives type 2, rate index 3 and channel configuration
// 2. Anything too short or with a reserved rate index gives nullopt.
std::optional<AscFields> parse_asc(const std::vector<uint8_t> &asc) {
  if (asc.size() < 2) return std::nullopt;
  AscFields fields;
  fields.object_type = asc[0] >> 3;
  if (fields.object_type == 31) return std::nullopt;  // extended types: not read here
  fields.rate_index = (asc[0] & 7) << 1 | asc[1] >> 7;
  if (fields.rate_index < 13) {
    fields.sample_rate = kRates[fields.rate_index];
    fields.channel_config = (asc[1] >> 3) & 15;
  } else if (fields.rate_index == 15 && asc.size() >= 5) {
    // The explicit rate is 24 bits starting at the second bit of asc[1], which pushes the channel
    // configuration into asc[4]; hence the five bytes.
    fields.sample_rate = (asc[1] & 0x7F) << 17 | asc[2] << 9 | asc[3] << 1 | asc[4] >> 7;
    fields.channel_config = (asc[4] >> 3) & 15;
  } else {
    return std::nullopt;
  }
  return fields;
}

bool read_aac_file(const std::string &path, AacTrack &track) {
  // Standard input is read once, whole; a file only as far as it must be.
  std::vector<uint8_t> bytes;
  // Standard input cannot be reopened after a look at its start, so the bytes already read are
  // handed on.
  if (is_standard_stream(path)) {
    if (!read_file(path, bytes)) return false;
    return is_adts(bytes) ? read_adts(path, bytes, track) : read_container(path, &bytes, track);
  }
  if (!read_file(path, bytes, 16)) return false;
  if (!is_adts(bytes)) return read_container(path, nullptr, track);
  return read_file(path, bytes) && read_adts(path, bytes, track);
}

bool write_adts(const std::string &path, const AacTrack &track) {
  const std::optional<AscFields> fields = parse_asc(track.asc);
  // The header has two bits for the object type less one, and no room for an explicit rate.
  if (!fields || fields->object_type < 1 || fields->object_type > 4 || fields->rate_index >= 13) {
    error(path + ": ADTS cannot carry this AudioSpecificConfig");
    return false;
  }
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t> &unit : track.units) {
    const size_t length = unit.size() + 7;
    // The length field has 13 bits, so a frame, header included, may reach 8191 bytes.
    if (length >= (1u << 13)) {
      error(path + ": an access unit is too long for ADTS");
      return false;
    }
    const uint8_t header[7] = {
        0xFF,
        0xF1,  // MPEG-4, layer 0, no CRC
        static_cast<uint8_t>((fields->object_type - 1) << 6 | fields->rate_index << 2 |
                             fields->channel_config >> 2),
        static_cast<uint8_t>((fields->channel_config & 3) << 6 | length >> 11),
        static_cast<uint8_t>(length >> 3),
        static_cast<uint8_t>((length & 7) << 5 | 0x1F),  // buffer fullness 0x7FF: variable
        0xFC};
    out.insert(out.end(), header, header + 7);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return write_file(path, out.data(), out.size());
}

AVStream *add_aac_stream(AVFormatContext *context, const AacTrack &track) {
  AVStream *stream = avformat_new_stream(context, nullptr);
  if (!stream) return nullptr;
  AVCodecParameters *parameters = stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_AUDIO;
  parameters->codec_id = AV_CODEC_ID_AAC;
  parameters->sample_rate = track.sample_rate;
  av_channel_layout_default(&parameters->ch_layout, track.channels);
  parameters->frame_size = kFrameSize;
  parameters->initial_padding = static_cast<int>(track.skip_start);
  // libavcodec expects zeroed padding after the extradata. The buffer belongs to the stream's
  // parameters and is freed with the context, as is the stream itself.
  parameters->extradata =
      static_cast<uint8_t *>(av_mallocz(track.asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata) return nullptr;
  std::memcpy(parameters->extradata, track.asc.data(), track.asc.size());
  parameters->extradata_size = static_cast<int>(track.asc.size());
  stream->time_base = AVRational{1, track.sample_rate};
  return stream;
}

bool fill_aac_packet(AVPacket *packet, const AacTrack &track, size_t index, int64_t input_frames,
                     const AVStream &stream) {
  // The priming comes first (negative times: an MP4 muxer writes an edit
  // list that starts after it); the last unit ends with the input.
  const int64_t start = static_cast<int64_t>(index) * kFrameSize - track.skip_start;
  const std::vector<uint8_t> &unit = track.units[index];
  if (av_new_packet(packet, static_cast<int>(unit.size())) < 0) return false;
  std::memcpy(packet->data, unit.data(), unit.size());
  packet->pts = packet->dts = start;
  // With 1024 samples of priming and 1500 input frames, units 0 to 2 start at -1024, 0 and 1024
  // and last 1024, 1024 and 476. A unit starting at or past the end still gets 1.
  packet->duration = std::max<int64_t>(1, std::min(kFrameSize, input_frames - start));
  packet->stream_index = stream.index;
  // Writing the file header may replace the time base that add_aac_stream asked for, so the
  // stream's current one is used.
  av_packet_rescale_ts(packet, AVRational{1, track.sample_rate}, stream.time_base);
  return true;
}

bool write_mp4(const std::string &path, const AacTrack &track, int64_t input_frames) {
  const std::unique_ptr<OutputFile> file = OutputFile::open(path);
  if (!file) return false;
  if (file->writing_path().empty()) {
    error("cannot write MP4 to standard output: its index comes last (write ADTS instead)");
    return false;
  }
  AVFormatContext *raw = nullptr;
  int result = avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str());
  if (result < 0 || !raw) {
    error("cannot write " + path + ": " + av_error_text(result));
    return false;
  }
  struct Output {
    AVFormatContext *context;
    // Covers the early returns; after a successful close below, pb is null and is not closed
    // twice.
    ~Output() {
      if (context->pb) avio_closep(&context->pb);
      avformat_free_context(context);
    }
  } output{raw};
  AVStream *stream = add_aac_stream(raw, track);
  if (!stream) return false;
  if ((result = avio_open(&raw->pb, file->writing_path().c_str(), AVIO_FLAG_WRITE)) < 0) {
    error("cannot write " + path + ": " + av_error_text(result));
    return false;
  }
  if ((result = avformat_write_header(raw, nullptr)) < 0) {
    error("cannot write " + path + ": " + av_error_text(result));
    return false;
  }
  std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(),
                                                         [](AVPacket *p) { av_packet_free(&p); });
  for (size_t i = 0; i < track.units.size() && packet; ++i) {
    if (!fill_aac_packet(packet.get(), track, i, input_frames, *stream)) break;
    // av_write_frame leaves the packet's buffer with us.
    result = av_write_frame(raw, packet.get());
    av_packet_unref(packet.get());
    if (result < 0) {
      error("cannot write " + path + ": " + av_error_text(result));
      return false;
    }
  }
  // The close is checked here, since the destructor drops its result, and a failed final flush
  // must not reach commit().
  if (!packet || (result = av_write_trailer(raw)) < 0 || (result = avio_closep(&raw->pb)) < 0) {
    error("cannot write " + path + ": " + av_error_text(result));
    return false;
  }
  return file->commit();
}

}  // namespace quorix::cli
