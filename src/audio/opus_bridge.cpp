// Opus encoding and decoding of interleaved float PCM through libopus.
// Both handle kinds share one record layout, so the queries and the two
// destroy exports serve either kind.
#include <opus.h>

#include <cstdlib>

#include "audio/opus_record.h"
#include "quorix_codecs.h"

namespace {

using quorix::audio::OpusRecord;

OpusRecord *record_of(const void *handle) {
  return static_cast<OpusRecord *>(const_cast<void *>(handle));
}

// Wraps a fresh libopus state in a zeroed record; releases the state when the
// record cannot be had.
OpusRecord *make_record(void *state, int32_t channels, int32_t sample_rate) {
  auto *record = static_cast<OpusRecord *>(std::calloc(1, sizeof(OpusRecord)));
  if (!record) {
    std::free(state);  // libopus states are a single malloc'd block
    return nullptr;
  }
  record->state = state;
  record->channels = channels;
  record->sample_rate = sample_rate;
  return record;
}

int32_t map_application(int32_t application) {
  if (application == OPUS_APPLICATION_VOIP || application == OPUS_APPLICATION_RESTRICTED_LOWDELAY)
    return application;
  return OPUS_APPLICATION_AUDIO;
}

void destroy_record(void *handle) {
  OpusRecord *record = record_of(handle);
  if (!record) return;
  // opus_decoder_destroy and opus_encoder_destroy both free the one block.
  if (record->state) opus_decoder_destroy(static_cast<OpusDecoder *>(record->state));
  std::free(record);
}

}  // namespace

extern "C" {

QUORIX_API OpusDecoderHandle *quorix_opus_create(int32_t sample_rate, int32_t channels) noexcept {
  if (channels != 1 && channels != 2) return nullptr;
  int error = OPUS_OK;
  OpusDecoder *state = opus_decoder_create(sample_rate, channels, &error);
  if (!state) return nullptr;
  if (error != OPUS_OK) {
    opus_decoder_destroy(state);
    return nullptr;
  }
  return reinterpret_cast<OpusDecoderHandle *>(make_record(state, channels, sample_rate));
}

QUORIX_API int32_t quorix_opus_decode(OpusDecoderHandle *decoder, const uint8_t *packet,
                                      int32_t packet_length, float *pcm,
                                      int32_t capacity_frames) noexcept {
  OpusRecord *record = record_of(decoder);
  if (!record || !pcm) return -1;
  return opus_decode_float(static_cast<OpusDecoder *>(record->state), packet, packet_length, pcm,
                           capacity_frames, 0);
}

QUORIX_API void quorix_opus_destroy(void *handle) noexcept {
  destroy_record(handle);
}

QUORIX_API OpusEncoderHandle *quorix_opus_enc_create(int32_t sample_rate, int32_t channels,
                                                     int32_t bitrate,
                                                     int32_t application) noexcept {
  if (channels != 1 && channels != 2) return nullptr;
  int error = OPUS_OK;
  OpusEncoder *state =
      opus_encoder_create(sample_rate, channels, map_application(application), &error);
  if (!state) return nullptr;
  if (error != OPUS_OK) {
    opus_encoder_destroy(state);
    return nullptr;
  }
  if (bitrate > 0) opus_encoder_ctl(state, OPUS_SET_BITRATE(bitrate));
  opus_encoder_ctl(state, OPUS_SET_VBR(1));
  return reinterpret_cast<OpusEncoderHandle *>(make_record(state, channels, sample_rate));
}

QUORIX_API int32_t quorix_opus_enc_encode(OpusEncoderHandle *encoder, const float *pcm,
                                          int32_t frames, uint8_t *packet,
                                          int32_t capacity_bytes) noexcept {
  OpusRecord *record = record_of(encoder);
  if (!record || !pcm || !packet) return -1;
  return opus_encode_float(static_cast<OpusEncoder *>(record->state), pcm, frames, packet,
                           capacity_bytes);
}

QUORIX_API int32_t quorix_opus_enc_lookahead(OpusEncoderHandle *encoder) noexcept {
  OpusRecord *record = record_of(encoder);
  if (!record || !record->state) return 0;
  opus_int32 lookahead = 0;
  if (opus_encoder_ctl(static_cast<OpusEncoder *>(record->state), OPUS_GET_LOOKAHEAD(&lookahead)) !=
      OPUS_OK)
    return 0;
  return lookahead;
}

QUORIX_API void quorix_opus_enc_destroy(void *handle) noexcept {
  destroy_record(handle);
}

QUORIX_API int32_t quorix_opus_channels(const void *handle) noexcept {
  return handle ? record_of(handle)->channels : 0;
}

QUORIX_API int32_t quorix_opus_sample_rate(const void *handle) noexcept {
  return handle ? record_of(handle)->sample_rate : 0;
}

QUORIX_API const char *quorix_opus_scratch_mode(void) noexcept {
  static const char kScratchMode[] = "USE_ALLOCA";
  return kScratchMode;
}

}  // extern "C"
