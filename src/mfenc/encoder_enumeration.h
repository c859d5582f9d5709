// Enumeration of encoder transforms and the helpers around it: the output
// filter of a codec, the activation list, friendly names in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com.h"
#include "platform/mf.h"

namespace quorix::mfenc {

// Enumeration flags of the three kinds of search.
inline constexpr UINT32 kHardwareEnumFlags =
    MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kSoftwareEnumFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT |
                                             MFT_ENUM_FLAG_TRANSCODE_ONLY |
                                             MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kAnyEncoderEnumFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT |
                                               MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_LOCALMFT |
                                               MFT_ENUM_FLAG_SORTANDFILTER;

// 1 selects HEVC, every other value H.264.
const GUID &codec_subtype(int32_t codec) noexcept;

// The activation objects of one enumeration; releases every object, then
// the array.
class ActivationList {
 public:
  ActivationList() = default;
  ~ActivationList() { release(); }
  ActivationList(const ActivationList &) = delete;
  ActivationList &operator=(const ActivationList &) = delete;

  // MFTEnumEx over video encoders with an output filter of the codec. The
  // result is the enumeration's HRESULT.
  HRESULT enumerate(UINT32 flags, int32_t codec) noexcept;
  UINT32 size() const noexcept { return count_; }
  IMFActivate *at(UINT32 index) const noexcept { return items_[index]; }
  void release() noexcept;

 private:
  IMFActivate **items_ = nullptr;
  UINT32 count_ = 0;
};

// The object's friendly name in UTF-8, cut to at most `max_bytes` bytes on a
// character boundary. False when it has none.
bool friendly_name_utf8(IMFAttributes *attributes, size_t max_bytes, std::string &name);

}  // namespace quorix::mfenc
