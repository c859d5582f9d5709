// Fuzz target: flac files through the one-shot and the stream exports.
#include "audio_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const quorix::fuzz::AudioFileApi<uint64_t> api{
      quorix_flac_decode, quorix_flac_stream_open, quorix_flac_stream_read, quorix_flac_stream_seek,
      quorix_flac_stream_close};
  quorix::fuzz::exercise_audio_file(api, data, size);
  return 0;
}
