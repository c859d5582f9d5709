// Fuzz target: vorbis files through the one-shot and the stream exports.
#include "audio_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const quorix::fuzz::AudioFileApi<int32_t> api{
      quorix_vorbis_decode, quorix_vorbis_stream_open, quorix_vorbis_stream_read,
      quorix_vorbis_stream_seek, quorix_vorbis_stream_close};
  quorix::fuzz::exercise_audio_file(api, data, size);
  return 0;
}
