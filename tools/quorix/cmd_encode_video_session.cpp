/*
 * Carries one encode from an open source to a finished output. `encode_video` creates the encoder,
 * checks that it suits the options and makes the sender for the chosen input route;
 * `encode_frames` then alternates between sending a frame and taking out the packets that are
 * ready. After the last frame it starts a drain and polls until the encoder reports its end. Both
 * fill the same summary as they go, so a failed run leaves it partly filled.
 */
#include "cmd_encode_video_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "cli_util.h"

namespace quorix::cli {
namespace {

// Each refused send or unfinished drain poll costs the worker at most about
// 8 ms; give up after this many in a row instead of spinning for ever.
constexpr int kMaxRetries = 2000;

// Destroys the encoder on every early return as well.
struct EncoderDeleter {
  void operator()(VideoEncoderShim *encoder) const { quorix_shim_mfenc_destroy(encoder); }
};
using Encoder = std::unique_ptr<VideoEncoderShim, EncoderDeleter>;

// The returned count serves as the text length; zero or less gives an empty string.
std::string last_error(VideoEncoderShim *encoder) {
  char text[256];
  int32_t n = quorix_shim_mfenc_last_import_error(encoder, text, sizeof text);
  return std::string(text, static_cast<size_t>(n > 0 ? n : 0));
}

// Borrows everything it is given. One writer serves both the send loop and the final drain, so
// packet indexes run on across the two.
class PacketWriter {
 public:
  PacketWriter(VideoEncoderShim *encoder, FrameSender &sender, EncodedVideoWriter &out,
               EncodeSummary &summary)
      : encoder_(encoder), sender_(sender), out_(out), summary_(summary) {}

  // Takes packets until the encoder has none now; false on an error.
  bool drain_ready() {
    for (;;) {
      EncoderPacket packet;
      int32_t result = quorix_shim_mfenc_receive(encoder_, &packet);
      // A change of output type carries no packet, so it is counted and the encoder is asked
      // again.
      if (result == 2) {
        ++summary_.stream_changes;
        continue;
      }
      if (result == 0) return true;
      if (result < 0) {
        error("receive failed: " + last_error(encoder_));
        return false;
      }
      // Recorded before the size is appended, so the current length is this packet's index,
      // counted from 0.
      if (packet.keyframe) summary_.key_frames.push_back(summary_.packet_sizes.size());
      summary_.packet_sizes.push_back(packet.size);
      // The result is kept until the data has been freed and the sender told, so a failed write
      // skips neither step.
      const bool written =
          out_.write(packet.data, packet.size, packet.timestamp_us, packet.keyframe != 0);
      quorix_shim_mfenc_free(packet.data);
      // Matches the time the frame was sent with; the shared texture route uses it to free the
      // texture that carried the frame.
      sender_.packet_out(packet.timestamp_us);
      if (!written) return false;
    }
  }

 private:
  VideoEncoderShim *encoder_;
  FrameSender &sender_;
  EncodedVideoWriter &out_;
  EncodeSummary &summary_;
};

// Start of frame `index` in microseconds; wide enough for any 32-bit frame
// rate, held at the largest time when a very slow rate runs past it.
int64_t frame_time_us(int64_t index, const VideoFormat &format) {
  // Computed from the index each time, so rounding does not add up: at 30000/1001, frame 1 starts
  // at 33366 (fraction dropped) and frame 30 at exactly 1001000. `fps_num` must not be 0.
  const __int128 time = static_cast<__int128>(index) * 1000000 * format.fps_den / format.fps_num;
  return time > INT64_MAX ? INT64_MAX : static_cast<int64_t>(time);
}

}  // namespace

void EncodeSummary::print(FILE *out, const char *indent) const {
  std::fprintf(out, "%sencoder: %s (%s, %s)\n", indent,
               encoder_name.empty() ? "(unnamed)" : encoder_name.c_str(),
               hardware ? "hardware" : "software", device ? "Direct3D 11 device" : "no device");
  // The typed zero makes the running sum 64 bits wide.
  uint64_t total = std::accumulate(packet_sizes.begin(), packet_sizes.end(), uint64_t{0});
  std::fprintf(out, "%sframes sent: %lld, packets: %zu, bytes: %llu, extradata: %zu B\n", indent,
               static_cast<long long>(frames_sent), packet_sizes.size(),
               static_cast<unsigned long long>(total), extradata_size);
  // With no packets there is no smallest or largest to read, and the mean would divide by zero.
  if (!packet_sizes.empty()) {
    auto [smallest, largest] = std::minmax_element(packet_sizes.begin(), packet_sizes.end());
    std::fprintf(out, "%spacket sizes: min %u, mean %llu, max %u B\n", indent, *smallest,
                 static_cast<unsigned long long>(total / packet_sizes.size()), *largest);
  }
  std::fprintf(out, "%skey frames: %zu at packet", indent, key_frames.size());
  // Lists at most 16 indexes; a 17th key frame shows only as the dots, though the count before
  // them is complete.
  size_t shown = std::min<size_t>(key_frames.size(), 16);
  for (size_t i = 0; i < shown; ++i)
    std::fprintf(out, " %lld", static_cast<long long>(key_frames[i]));
  std::fprintf(out, "%s\n", key_frames.size() > shown ? " ..." : "");
  if (back_pressure || stream_changes)
    std::fprintf(out, "%sback-pressure: %lld, output type changes: %lld\n", indent,
                 static_cast<long long>(back_pressure), static_cast<long long>(stream_changes));
  if (input != InputRoute::kMemory)
    std::fprintf(out,
                 "%sinput: %s (%d textures); staging ring back-pressure: %lld, forced-slot "
                 "tries: %lld\n",
                 indent, input_route_name(input), textures,
                 static_cast<long long>(ring_back_pressure), static_cast<long long>(forced_slots));
  if (input == InputRoute::kTexture)
    std::fprintf(out,
                 "%simport cache: %d imports held at the end for 2 textures sent %lld times "
                 "(the rest were cache hits)\n",
                 indent, imports, static_cast<long long>(frames_sent));
}

namespace {

// Whether a back-pressure result came from the staging ring of the texture
// route (every surface held by the encoder) rather than from the encoder.
bool ring_is_full(VideoEncoderShim *encoder) {
  // Tests the start of the library's message, so the ring counters depend on that wording.
  return last_error(encoder).rfind("all ", 0) == 0;
}

// Sends every frame of `source`, drains, and writes every packet to `out`.
bool encode_frames(VideoEncoderShim *encoder, VideoSource &source, FrameSender &sender,
                   EncodedVideoWriter &out, EncodeSummary &summary, bool show_progress) {
  const VideoFormat &format = source.format();
  PacketWriter writer(encoder, sender, out, summary);
  Progress progress("encoding", show_progress ? source.frame_count_hint() : -1, "frames");
  int ring_full_in_a_row = 0;
  // The source advances once per index; every retry below sends the same loaded frame with the
  // same time.
  for (int64_t index = 0; sender.load(source); ++index) {
    const int64_t timestamp_us = frame_time_us(index, format);
    for (int retries = 0;; ++retries) {
      // Tested before sending, so a frame gets exactly `kMaxRetries` attempts.
      if (retries == kMaxRetries) {
        error("frame " + std::to_string(index) + " refused " + std::to_string(kMaxRetries) +
              " times: " + last_error(encoder));
        return false;
      }
      // Asks for a clean point on the first frame only, where decoding has to begin.
      int32_t sent = sender.send(encoder, timestamp_us, index == 0 ? 1 : 0);
      if (sent < 0) {
        error("frame " + std::to_string(index) + ": " + last_error(encoder));
        return false;
      }
      // Asked straight after the send, before the receive calls below could replace the message.
      const bool ring_full = sent == 1 && ring_is_full(encoder);
      // Counts a send that got past the ring after at least two refusals by it in a row. Full,
      // full, accepted takes the run to 2, adds one here and resets it; full, accepted adds
      // nothing.
      if (!ring_full && ring_full_in_a_row >= 2) ++summary.forced_slots;
      ring_full_in_a_row = ring_full ? ring_full_in_a_row + 1 : 0;
      // Runs after accepted and refused sends alike: taking packets out is what lets a busy
      // encoder make room for the retry.
      if (!writer.drain_ready()) return false;
      if (sent == 0) break;
      ++summary.back_pressure;  // the frame was not queued: send it again
      if (ring_full) ++summary.ring_back_pressure;
    }
    ++summary.frames_sent;
    progress.update(summary.frames_sent);
  }
  quorix_shim_mfenc_drain(encoder);
  for (int polls = 0;; ++polls) {
    if (polls == kMaxRetries) {
      error("the encoder never finished its drain");
      return false;
    }
    // Packets are taken on each poll, so the encoder is not held up by output nobody collects.
    if (!writer.drain_ready()) return false;
    int32_t state = quorix_shim_mfenc_drain_state(encoder);
    if (state < 0) {
      error("drain failed");
      return false;
    }
    if (state == 1) {
      // Packets may have become ready between the last receive and the state query, so one more
      // pass picks them up.
      if (!writer.drain_ready()) return false;
      break;
    }
  }
  // `load` returns false both at the end and on a damaged input; this tells them apart, after the
  // packets of the good frames have been written.
  if (source.damaged()) return false;
  if (summary.frames_sent == 0) {
    error("the input holds no whole frame");
    return false;
  }
  // Passes no buffer, as only the size is wanted; a negative result counts as 0.
  const int32_t extradata = quorix_shim_mfenc_get_extradata(encoder, nullptr, 0);
  summary.extradata_size = extradata > 0 ? static_cast<size_t>(extradata) : 0;
  // Read at the end, because a route may add textures while it runs.
  summary.textures = sender.textures();
  // Hands back the references the encoder keeps to our textures.
  if (summary.input == InputRoute::kTexture)
    summary.imports = quorix_shim_mfenc_invalidate_imports(encoder);
  return true;
}

}  // namespace

bool encode_video(VideoSource &source, EncodedVideoWriter &writer, const EncodeOptions &options,
                  EncodeSummary &summary, bool show_progress) {
  const VideoFormat &format = source.format();
  Encoder encoder(quorix_shim_mfenc_create(options.codec, format.width, format.height,
                                           options.bitrate, format.fps_num, format.fps_den, 0,
                                           nullptr));
  if (!encoder) {
    error("no encoder for " + std::string(options.codec == 1 ? "HEVC" : "H.264") + " at " +
          std::to_string(format.width) + "x" + std::to_string(format.height));
    return false;
  }
  // Zeroed, so the name stays empty when nothing is written to it, and the summary then prints
  // (unnamed).
  char name[128] = {};
  quorix_shim_mfenc_get_mft_name(encoder.get(), name, sizeof name);
  summary.encoder_name = name;
  summary.hardware = quorix_shim_mfenc_is_hardware(encoder.get()) == 1;
  summary.device = quorix_shim_mfenc_has_d3d11(encoder.get()) == 1;
  // The create call above is not given this option, so what came out of it is checked here.
  if (options.software && summary.hardware) {
    error("--software: the platform still offered a hardware encoder");
    return false;
  }
  summary.input = options.input;
  // Both texture routes need a device on the encoder's side, so this is settled before any
  // textures are made.
  if (options.input != InputRoute::kMemory && !summary.device) {
    error(std::string("--input ") + input_route_name(options.input) +
          ": the encoder has no Direct3D 11 device (software encoder)");
    return false;
  }
  // Declared after the encoder and therefore destroyed before it.
  std::unique_ptr<FrameSender> sender = make_frame_sender(options.input, format);
  if (!sender) return false;

  // The output is finished only when every frame and the drain succeeded.
  return encode_frames(encoder.get(), source, *sender, writer, summary, show_progress) &&
         writer.finish();
}

}  // namespace quorix::cli
