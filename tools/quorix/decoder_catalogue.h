// The video decoder transforms the platform lists, read the way a host reads
// them (MFTEnumEx through the platform's own declarations), for `quorix
// probe` and for naming the decoder `quorix decode-video` gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

struct DecoderListing {
  std::string name;
  bool hardware = false;
};

// Every decoder from the codec (0 H.264, 1 HEVC) to NV12, hardware first.
std::vector<DecoderListing> list_decoders(int32_t codec);

// The decoder the shim creates: the first hardware one, else the first
// software or local one (the shim's two searches, when activation works).
std::optional<DecoderListing> expected_decoder(int32_t codec);

}  // namespace quorix::cli
