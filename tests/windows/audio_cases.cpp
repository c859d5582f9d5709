/*
 * Decodes a fixed list of MP3, FLAC and Vorbis files through a library's exports and passes the
 * results to the caller's sink as byte strings. Each file that can be run gives two results, one
 * from the whole-file decode and one from the stream calls with a seek. Counts and return values
 * are written in a fixed order ahead of the PCM they describe, so two libraries that behave alike
 * produce equal bytes.
 */
#include "audio_cases.h"

#include <cstdint>
#include <cstring>

namespace quorix::crosscheck {
namespace {

struct AudioFile {
  const char *format;  // the export family: mp3, flac (native or Ogg) or vorbis
  const char *path;
};
constexpr AudioFile kFiles[] = {
    {"mp3", "samples/audio_chord_44k.mp3"},
    {"mp3", "tests/data/audio/sweep_22k_mono_vbr.mp3"},
    {"mp3", "tests/data/audio/tone_44k_stereo_id3.mp3"},
    {"flac", "samples/audio_chord_16k.flac"},
    {"flac", "tests/data/audio/sine_8k_mono_24bit.flac"},
    {"flac", "samples/audio_chord_16k.oga"},
    {"flac", "tests/data/audio/square_8k_stereo.oga"},
    {"vorbis", "samples/audio_chord_48k.ogg"},
    {"vorbis", "tests/data/audio/tones_48k_5_1.ogg"},
    {"vorbis", "tests/data/audio/tone_8k_17ch.ogg"},
};

constexpr int32_t kChunkFrames = 1000;
constexpr int32_t kFramesAfterSeek = 1500;

// Writes eight bytes, lowest first: 258 becomes 02 01 and six zeros. The cast to unsigned makes a
// negative value shift as its bit pattern, so -1 becomes eight FF bytes.
void put_number(Bytes &out, int64_t value) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// The count is in floats, not frames, so callers multiply by the channel count first.
void put_pcm(Bytes &out, const float *pcm, size_t samples) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(pcm);
  out.insert(out.end(), bytes, bytes + samples * sizeof(float));
}

// One family's exports. The stream read of MP3 and FLAC returns 64 bits,
// Vorbis's 32; both are read as a count of frames.
struct Family {
  // The MP3 declarations type the pointers of all three families, so the other exports must keep
  // the same signatures.
  decltype(quorix_mp3_decode) *decode = nullptr;
  decltype(quorix_mp3_stream_open) *open = nullptr;
  // Kept untyped because the return width differs by family; read_frames casts it back to the
  // matching type.
  void *read = nullptr;
  decltype(quorix_mp3_stream_seek) *seek = nullptr;
  decltype(quorix_mp3_stream_close) *close = nullptr;
  bool wide_read = true;

  Family(const SharedLibrary &library, const std::string &format) {
    const std::string prefix = "quorix_" + format;
    decode = library.function<decltype(quorix_mp3_decode)>((prefix + "_decode").c_str());
    open = library.function<decltype(quorix_mp3_stream_open)>((prefix + "_stream_open").c_str());
    read = library.address((prefix + "_stream_read").c_str());
    seek = library.function<decltype(quorix_mp3_stream_seek)>((prefix + "_stream_seek").c_str());
    close = library.function<decltype(quorix_mp3_stream_close)>((prefix + "_stream_close").c_str());
    wide_read = format != "vorbis";
  }
  bool complete() const { return decode && open && read && seek && close; }

  // The cast must agree with the export's real return width, since a call through the wrong
  // function type is undefined.
  int64_t read_frames(AudioStreamHandle *stream, float *pcm, int32_t frames) const {
    if (wide_read)
      return static_cast<int64_t>(
          reinterpret_cast<decltype(quorix_mp3_stream_read) *>(read)(stream, pcm, frames));
    return reinterpret_cast<decltype(quorix_vorbis_stream_read) *>(read)(stream, pcm, frames);
  }
};

// Frames, channels and rate, then the PCM.
Bytes decode_whole(const Family &family, const Bytes &file, decltype(quorix_sw_free) *release) {
  float *pcm = nullptr;
  int32_t channels = 0, rate = 0;
  const int32_t frames =
      family.decode(file.data(), static_cast<int32_t>(file.size()), &pcm, &channels, &rate);
  Bytes out;
  put_number(out, frames);
  put_number(out, channels);
  put_number(out, rate);
  // A negative count cast to size_t would become huge, so the sign is tested first. Without frames
  // the result is just the three numbers.
  if (frames > 0 && pcm) put_pcm(out, pcm, static_cast<size_t>(frames) * channels);
  release(pcm);
  return out;
}

// Total, channels and rate; every chunk read to the end; the seek's answer
// and what follows a third of the way in.
Bytes decode_stream(const Family &family, const Bytes &file) {
  int32_t channels = 0, rate = 0;
  uint64_t total = 0;
  AudioStreamHandle *stream =
      family.open(file.data(), static_cast<int32_t>(file.size()), &channels, &rate, &total);
  Bytes out;
  // Written as 1 or 0. A failed open still yields four numbers, then returns with nothing to
  // close.
  put_number(out, stream != nullptr);
  put_number(out, static_cast<int64_t>(total));
  put_number(out, channels);
  put_number(out, rate);
  if (!stream) return out;
  // Sized after the open, which supplies the channel count: six channels need 6000 floats.
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * channels);
  for (;;) {
    const int64_t got = family.read_frames(stream, chunk.data(), kChunkFrames);
    // Recorded before the break, so the closing 0 or negative answer is part of the result. If
    // every read is filled, 2500 frames give 1000, 1000, 500, 0.
    put_number(out, got);
    if (got <= 0) break;
    put_pcm(out, chunk.data(), static_cast<size_t>(got) * channels);
  }
  // The stream has been read to its end by now, so this seek goes backwards. The division rounds
  // down: a total of 100000 gives frame 33333.
  put_number(out, family.seek(stream, static_cast<int64_t>(total / 3)));
  std::vector<float> after(static_cast<size_t>(kFramesAfterSeek) * channels);
  // One read only; it may return fewer frames than asked for, and the count is recorded either
  // way.
  const int64_t got = family.read_frames(stream, after.data(), kFramesAfterSeek);
  put_number(out, got);
  if (got > 0) put_pcm(out, after.data(), static_cast<size_t>(got) * channels);
  family.close(stream);
  return out;
}

}  // namespace

bool run_audio_cases(const SharedLibrary &library, const std::string &source_dir,
                     const std::function<void(const std::string &, const Bytes &)> &sink) {
  const auto release = library.function<decltype(quorix_sw_free)>("quorix_sw_free");
  if (!release) return false;
  bool complete = true;
  for (const AudioFile &file : kFiles) {
    const Family family(library, file.format);
    const Bytes bytes = read_whole_file(source_dir + "/" + file.path);
    // A file that cannot be run is skipped without a call to sink. The others still run, so false
    // can be returned after results were delivered.
    if (!family.complete() || bytes.empty()) {
      complete = false;
      continue;
    }
    // The name joins the listed path and the mode, as in audio/samples/audio_chord_44k.mp3/whole.
    sink(std::string("audio/") + file.path + "/whole", decode_whole(family, bytes, release));
    sink(std::string("audio/") + file.path + "/stream", decode_stream(family, bytes));
  }
  return complete;
}

}  // namespace quorix::crosscheck
