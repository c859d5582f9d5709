// What the AAC decoder's and encoder's call-sequence targets share: drain and
// destroy are one operation for both kinds of handle, so a program calls them
// through either kind's export; and the query of whether a transform exists.
#pragma once

#include <cstdint>

#include "call_program.h"
#include "quorix_codecs.h"

namespace quorix::fuzz {

// Drains `handle` (either kind, or null) through the decoder's export or the
// encoder's.
inline void drain_aac_handle(void *handle, bool through_decoder) {
  const int32_t result = through_decoder
                             ? quorix_shim_mfaac_dec_drain(static_cast<AacDecoderShim *>(handle))
                             : quorix_shim_mfaac_enc_drain(static_cast<AacEncoderShim *>(handle));
  FUZZ_PROMISE(result == (handle ? 0 : -1), "drain returned %d", result);
}

// Destroys `handle` (either kind, or null) through either export; it gives
// back the one Media Foundation start-up it held.
inline void destroy_aac_handle(void *handle, bool through_decoder) {
  const StartupChange startups;
  if (through_decoder)
    quorix_shim_mfaac_dec_destroy(static_cast<AacDecoderShim *>(handle));
  else
    quorix_shim_mfaac_enc_destroy(static_cast<AacEncoderShim *>(handle));
  FUZZ_PROMISE(startups.now() == (handle ? -1 : 0),
               "destroy changed the Media Foundation start-ups by %ld", startups.now());
}

// quorix_shim_mfaac_dec_has_mft or ..._enc_has_mft: 0 or 1, and the start-ups
// as they were.
inline void expect_transform_query(int32_t (*query)()) {
  const StartupChange startups;
  const int32_t result = query();
  FUZZ_PROMISE(result == 0 || result == 1, "has_mft returned %d", result);
  FUZZ_PROMISE(startups.now() == 0, "has_mft changed the Media Foundation start-ups");
}

}  // namespace quorix::fuzz
