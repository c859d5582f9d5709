#include "mfenc/encoder_enumeration.h"

#include <memory>
#include <vector>

namespace quorix::mfenc {

const GUID &codec_subtype(int32_t codec) noexcept {
  return codec == 1 ? MFVideoFormat_HEVC : MFVideoFormat_H264;
}

HRESULT ActivationList::enumerate(UINT32 flags, int32_t codec) noexcept {
  release();
  MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, codec_subtype(codec)};
  HRESULT hr = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, flags, nullptr, &output, &items_, &count_);
  if (FAILED(hr)) {
    items_ = nullptr;
    count_ = 0;
  }
  return hr;
}

void ActivationList::release() noexcept {
  for (UINT32 i = 0; i < count_; ++i)
    if (items_[i]) items_[i]->Release();
  if (items_) CoTaskMemFree(items_);
  items_ = nullptr;
  count_ = 0;
}

bool friendly_name_utf8(IMFAttributes *attributes, size_t max_bytes, std::string &name) {
  LPWSTR allocated = nullptr;
  UINT32 length = 0;
  if (FAILED(attributes->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &allocated, &length)) ||
      !allocated)
    return false;
  struct TaskMemFree {
    void operator()(wchar_t *text) const { CoTaskMemFree(text); }
  };
  std::unique_ptr<wchar_t, TaskMemFree> wide(allocated);
  // Converted whole, then cut: a fixed-size conversion fails outright on a
  // long name instead of keeping its start.
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> utf8(needed > 0 ? static_cast<size_t>(needed) : 1, '\0');
  if (needed > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.get(), -1, utf8.data(), needed, nullptr, nullptr);
  utf8.back() = '\0';
  name.assign(utf8.data());
  if (name.size() > max_bytes) {
    // Never cut inside a character: back off over continuation bytes.
    size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return true;
}

}  // namespace quorix::mfenc
