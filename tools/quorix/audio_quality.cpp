/*
 * Compares two PCM buffers by the noise in each hearing band and returns the mean ratio in dB. For
 * each channel, band_snr_db slides a Hann window over both buffers, transforms them with fft, and
 * sums the power of the reference and of the difference over the bins of each band. Bands that are
 * loud enough each add one clamped ratio to a single average over channels, windows and bands.
 */
#include "audio_quality.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quorix::cli {
namespace {

constexpr size_t kWindow = 2048;
constexpr size_t kHop = kWindow / 2;
// Critical band edges (Zwicker), in Hz, up to 15.5 kHz.
constexpr double kBandEdges[] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                 1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                 4400, 5300, 6400, 7700, 9500, 12000, 15500};
constexpr double kQuietBand = 1e-4;  // 40 dB under the frame's loudest band
constexpr double kMaxBandSnr = 60;

using Complex = std::complex<double>;

// In place, radix 2; `values.size()` is a power of two.
void fft(std::vector<Complex> &values) {
  const size_t n = values.size();
  // Puts the values in bit-reversed order, which the butterflies below need; j is i with its bits
  // reversed. For n = 8, 1 swaps with 4 and 3 with 6, and i < j keeps a pair from being swapped
  // back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const Complex step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(length));
    for (size_t start = 0; start < n; start += length) {
      Complex turn = 1;
      for (size_t k = 0; k < length / 2; ++k) {
        const Complex even = values[start + k];
        const Complex odd = values[start + k + length / 2] * turn;
        values[start + k] = even + odd;
        values[start + k + length / 2] = even - odd;
        turn *= step;
      }
    }
  }
}

}  // namespace

double band_snr_db(const std::vector<float> &reference, const std::vector<float> &decoded,
                   int32_t channels, int32_t sample_rate) {
  if (channels <= 0 || sample_rate <= 0) return std::nan("");
  const size_t frames = std::min(reference.size(), decoded.size()) / static_cast<size_t>(channels);
  std::vector<double> window(kWindow);
  for (size_t i = 0; i < kWindow; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kWindow);
  // The FFT bins each band covers.
  std::vector<size_t> band_start;
  // At 48000 Hz a bin is 23.4375 Hz wide, so the band from 100 to 200 Hz starts at bin 5 and ends
  // before bin 9.
  const double bin_hz = static_cast<double>(sample_rate) / kWindow;
  for (double edge : kBandEdges) {
    // Edges above half the rate have no bins: at 16000 Hz the last one kept is 7700.
    if (edge > sample_rate / 2.0) break;
    band_start.push_back(static_cast<size_t>(std::ceil(edge / bin_hz)));
  }
  double sum = 0;
  int64_t counted = 0;
  std::vector<Complex> x(kWindow), y(kWindow);
  std::vector<double> signal, noise;
  for (int32_t c = 0; c < channels; ++c) {
    for (size_t at = 0; at + kWindow <= frames; at += kHop) {
      for (size_t i = 0; i < kWindow; ++i) {
        const size_t index = (at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c);
        x[i] = window[i] * reference[index];
        y[i] = window[i] * decoded[index];
      }
      fft(x);
      fft(y);
      signal.assign(band_start.size(), 0);
      noise.assign(band_start.size(), 0);
      for (size_t b = 0; b + 1 < band_start.size(); ++b) {
        for (size_t k = band_start[b]; k < band_start[b + 1] && k <= kWindow / 2; ++k) {
          signal[b] += std::norm(x[k]);
          noise[b] += std::norm(x[k] - y[k]);
        }
      }
      // The 0 Hz edge is stored for any positive rate, so signal has at least one entry to point
      // at.
      const double loudest = *std::max_element(signal.begin(), signal.end());
      if (loudest <= 0) continue;
      for (size_t b = 0; b + 1 < band_start.size(); ++b) {
        if (signal[b] < loudest * kQuietBand) continue;
        // A band without any difference has no noise to divide by and gets the ceiling.
        const double snr = noise[b] > 0 ? 10 * std::log10(signal[b] / noise[b]) : kMaxBandSnr;
        sum += std::clamp(snr, 0.0, kMaxBandSnr);
        ++counted;
      }
    }
  }
  return counted > 0 ? sum / static_cast<double>(counted) : std::nan("");
}

}  // namespace quorix::cli
