#include "mfhost/friendly_name.h"

#include <memory>
#include <vector>

namespace quorix::mfhost {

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

}  // namespace quorix::mfhost
