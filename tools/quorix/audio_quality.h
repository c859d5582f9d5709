// A quality figure for lossy audio that follows what a listener hears more
// closely than a waveform SNR: the signal-to-noise ratio in each critical
// band of hearing (Bark bands up to 15.5 kHz), frame by frame (2048-frame
// Hann windows, half overlapped), averaged. A codec that keeps the noise
// under the signal in every band scores high even where it lets the
// waveform drift; a band the signal leaves quiet (60 dB under the frame's
// loudest band) does not count. Compared side by side (ours, a peer's on the
// same input at the same bitrate), it tells whether our path loses anything
// the peer's keeps.
#pragma once

#include <cstdint>
#include <vector>

namespace quorix::cli {

// Both interleaved with `channels` channels at `sample_rate`, aligned
// (frame 0 of one is frame 0 of the other); compared over the shorter.
// Band SNRs are held to 0 .. 60 dB before averaging. NaN when nothing
// counts (silence, or less than one window).
double band_snr_db(const std::vector<float> &reference, const std::vector<float> &decoded,
                   int32_t channels, int32_t sample_rate);

}  // namespace quorix::cli
