// The AAC exports: thin entry points over the decoder and encoder
// operations. Drain and destroy are one operation for both kinds of handle,
// and the free is the library's one heap release.
#include <cstdlib>

#include "mfaac/operations.h"
#include "mfaac/shared.h"
#include "quorix_codecs.h"

using namespace quorix::mfaac;

extern "C" {

QUORIX_API AacDecoderShim *quorix_shim_mfaac_dec_create(const uint8_t *asc, int32_t asc_len,
                                                        uint32_t sample_rate,
                                                        uint32_t channels) noexcept {
  return create_decoder(asc, asc_len, sample_rate, channels);
}

QUORIX_API int32_t quorix_shim_mfaac_dec_send(AacDecoderShim *decoder, const uint8_t *data,
                                              int32_t len, int64_t pts) noexcept {
  return send_unit(decoder, data, len, pts);
}

QUORIX_API int32_t quorix_shim_mfaac_dec_receive(AacDecoderShim *decoder,
                                                 AacDecoderOutput *output) noexcept {
  return receive_pcm(decoder, output);
}

QUORIX_API int32_t quorix_shim_mfaac_dec_drain(AacDecoderShim *decoder) noexcept {
  return drain_shim(decoder);
}

QUORIX_API void quorix_shim_mfaac_dec_destroy(AacDecoderShim *decoder) noexcept {
  destroy_shim(decoder);
}

QUORIX_API int32_t quorix_shim_mfaac_dec_has_mft(void) noexcept {
  return transform_exists(MFT_CATEGORY_AUDIO_DECODER, MFAudioFormat_AAC, MFAudioFormat_Float);
}

QUORIX_API void quorix_shim_mfaac_free(void *buffer) noexcept {
  std::free(buffer);
}

QUORIX_API AacEncoderShim *quorix_shim_mfaac_enc_create(uint32_t sample_rate, uint32_t channels,
                                                        int32_t bitrate) noexcept {
  return create_encoder(sample_rate, channels, bitrate);
}

QUORIX_API int32_t quorix_shim_mfaac_enc_get_asc(AacEncoderShim *encoder, uint8_t *asc,
                                                 int32_t capacity) noexcept {
  return get_asc(encoder, asc, capacity);
}

QUORIX_API int32_t quorix_shim_mfaac_enc_send(AacEncoderShim *encoder, const float *pcm,
                                              int32_t frames, int64_t pts) noexcept {
  return send_pcm(encoder, pcm, frames, pts);
}

QUORIX_API int32_t quorix_shim_mfaac_enc_receive(AacEncoderShim *encoder,
                                                 AacEncoderOutput *output) noexcept {
  return receive_unit(encoder, output);
}

QUORIX_API int32_t quorix_shim_mfaac_enc_drain(AacEncoderShim *encoder) noexcept {
  return drain_shim(encoder);
}

QUORIX_API void quorix_shim_mfaac_enc_destroy(AacEncoderShim *encoder) noexcept {
  destroy_shim(encoder);
}

QUORIX_API int32_t quorix_shim_mfaac_enc_has_mft(void) noexcept {
  return transform_exists(MFT_CATEGORY_AUDIO_ENCODER, MFAudioFormat_PCM, MFAudioFormat_AAC);
}

}  // extern "C"
