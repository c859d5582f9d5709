#include "peer_opus.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cli_util.h"
#include "demo_peer.h"

namespace quorix::cli {

std::optional<OpusRoundTrip> ffmpeg_opus_round_trip(const OpusPeerJob &job) {
  const std::string encoded = job.scratch_prefix + ".opus";
  if (!run_peer({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", "-i", job.input_wav,
                 "-c:a", "libopus", "-b:a", std::to_string(job.bitrate), "-application",
                 job.application, "-vbr", "constrained", "-frame_duration", "20", encoded}))
    return std::nullopt;

  // Packet sizes as the container holds them, without its own overhead: one
  // a line, followed by a comma and a line of side data on some packets.
  const auto sizes = run_peer({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "packet=size", "-of", "csv=p=0", encoded});
  if (!sizes) return std::nullopt;
  OpusRoundTrip result;
  std::istringstream lines(*sizes);
  for (std::string line; std::getline(lines, line);) {
    char *end = nullptr;
    const long long size = std::strtoll(line.c_str(), &end, 10);
    if (end == line.c_str()) continue;
    result.bytes += size;
    ++result.packets;
  }
  if (result.packets == 0) {
    error("ffprobe found no Opus packets in " + encoded);
    return std::nullopt;
  }
  // Every packet is 20 ms, as in the bridge's round trip.
  result.bits_per_second = result.bytes * 8.0 / (result.packets * 0.020);

  // libopus decodes too (not ffmpeg's own Opus decoder), to 32-bit float at
  // the input's rate and channels, the encoder's pre-skip dropped.
  const auto pcm = run_peer({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-c:a", "libopus",
                             "-i", encoded, "-f", "f32le", "-ac", std::to_string(job.channels),
                             "-ar", std::to_string(job.sample_rate), "-"});
  if (!pcm) return std::nullopt;
  result.output.resize(pcm->size() / sizeof(float));
  std::memcpy(result.output.data(), pcm->data(), result.output.size() * sizeof(float));
  result.snr_db = snr_db(job.input, result.output);
  return result;
}

}  // namespace quorix::cli
