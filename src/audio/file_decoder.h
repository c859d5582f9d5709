// The common face of the MP3, FLAC and Vorbis decoders: a file held in memory,
// read as interleaved float frames, with seeking by frame index.
#pragma once

#include <cstdint>
#include <memory>

namespace quorix::audio {

enum class AudioFormat : uint32_t { kMp3 = 0x4d503320, kFlac = 0x464c4143, kVorbis = 0x564f5242 };

class FileDecoder {
 public:
  virtual ~FileDecoder() = default;
  FileDecoder() = default;
  FileDecoder(const FileDecoder &) = delete;
  FileDecoder &operator=(const FileDecoder &) = delete;

  virtual int32_t channels() const = 0;
  virtual int32_t sample_rate() const = 0;
  // The format's own idea of the length in frames (see each decoder).
  virtual uint64_t total_frames() = 0;
  // The most frames the data can give, where the decoder knows that without
  // decoding (else kUnknownBound). The one-shot sizes its first block by it.
  static constexpr uint64_t kUnknownBound = UINT64_MAX;
  virtual uint64_t frames_bound() { return kUnknownBound; }
  // Writes up to `frames` frames of interleaved float; returns frames written,
  // 0 at the end or when the data cannot be decoded any further.
  virtual uint64_t read(float *out, uint64_t frames) = 0;
  // True when the next read starts at `frame` (each format's past-end rule
  // is documented with its decoder).
  virtual bool seek(uint64_t frame) = 0;
};

// Each returns null when the library refuses the bytes. The decoder reads the
// bytes in place: they must outlive it.
std::unique_ptr<FileDecoder> open_mp3(const uint8_t *data, size_t size);
std::unique_ptr<FileDecoder> open_flac(const uint8_t *data, size_t size);
std::unique_ptr<FileDecoder> open_vorbis(const uint8_t *data, size_t size);

}  // namespace quorix::audio
