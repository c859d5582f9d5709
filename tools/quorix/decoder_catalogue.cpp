/*
 * Asks Media Foundation which transforms decode H.264 or HEVC video to NV12. One helper runs a
 * single enumeration for a set of flags, and the two public functions call it with the hardware
 * flags first and the software flags second. One joins both results, the other stops at the first
 * search that finds something.
 */
#include "decoder_catalogue.h"

#include "platform/com.h"
#include "platform/mf.h"

namespace quorix::cli {
namespace {

// Sorting puts the platform's preferred transforms first, which is what makes the front entry
// meaningful in expected_decoder.
constexpr UINT32 kHardware = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
constexpr UINT32 kSoftware = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT |
                             MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER;

std::string utf8_of(const wchar_t *text) {
  std::string out;
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length counts the terminating null, so 1 means an empty text and 0 a failed conversion.
  if (needed <= 1) return out;
  out.resize(static_cast<size_t>(needed));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.pop_back();  // the terminating null
  return out;
}

// The entries of one enumeration, named; Media Foundation is started for it.
std::vector<DecoderListing> enumerate(int32_t codec, UINT32 flags) {
  std::vector<DecoderListing> found;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) return found;
  // Any codec value other than 1 is searched as H.264.
  const MFT_REGISTER_TYPE_INFO input{MFMediaType_Video,
                                     codec == 1 ? MFVideoFormat_HEVC : MFVideoFormat_H264};
  const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_NV12};
  IMFActivate **entries = nullptr;
  UINT32 count = 0;
  if (SUCCEEDED(MFTEnumEx(MFT_CATEGORY_VIDEO_DECODER, flags, &input, &output, &entries, &count))) {
    for (UINT32 i = 0; i < count; ++i) {
      DecoderListing listing;
      listing.hardware = (flags & MFT_ENUM_FLAG_HARDWARE) != 0;
      LPWSTR name = nullptr;
      UINT32 length = 0;
      if (SUCCEEDED(entries[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length))) {
        listing.name = utf8_of(name);
        CoTaskMemFree(name);
      }
      // An entry whose name cannot be read is still listed, with an empty name.
      found.push_back(std::move(listing));
      entries[i]->Release();
    }
    // The array and the objects in it are freed separately: each entry was released in the loop,
    // and this returns the array's own memory.
    CoTaskMemFree(entries);
  }
  MFShutdown();
  return found;
}

}  // namespace

std::vector<DecoderListing> list_decoders(int32_t codec) {
  std::vector<DecoderListing> all = enumerate(codec, kHardware);
  std::vector<DecoderListing> software = enumerate(codec, kSoftware);
  all.insert(all.end(), software.begin(), software.end());
  return all;
}

std::optional<DecoderListing> expected_decoder(int32_t codec) {
  for (UINT32 flags : {kHardware, kSoftware}) {
    std::vector<DecoderListing> found = enumerate(codec, flags);
    if (!found.empty()) return found.front();
  }
  return std::nullopt;
}

}  // namespace quorix::cli
