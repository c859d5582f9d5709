#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace {

constexpr GUID kKey = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr GUID kOtherKey = {0x9, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};

ComRef<IMFAttributes> new_store() {
  ComRef<IMFAttributes> store;
  EXPECT_EQ(MFCreateAttributes(store.put(), 0), S_OK);
  return store;
}

// What each getter answers for a value stored as each type.
TEST(Attributes, GettersAnswerOnlyTheStoredType) {
  using Setter = HRESULT (*)(IMFAttributes *);
  const std::pair<MF_ATTRIBUTE_TYPE, Setter> stored[] = {
      {MF_ATTRIBUTE_UINT32, [](IMFAttributes *a) { return a->SetUINT32(kKey, 7); }},
      {MF_ATTRIBUTE_UINT64, [](IMFAttributes *a) { return a->SetUINT64(kKey, 7); }},
      {MF_ATTRIBUTE_GUID, [](IMFAttributes *a) { return a->SetGUID(kKey, kOtherKey); }},
      {MF_ATTRIBUTE_STRING, [](IMFAttributes *a) { return a->SetString(kKey, L"seven"); }},
      {MF_ATTRIBUTE_BLOB,
       [](IMFAttributes *a) {
         const UINT8 bytes[] = {7};
         return a->SetBlob(kKey, bytes, 1);
       }},
  };
  for (const auto &[type, set] : stored) {
    ComRef<IMFAttributes> store = new_store();
    ASSERT_EQ(set(store.get()), S_OK);
    MF_ATTRIBUTE_TYPE reported{};
    EXPECT_EQ(store->GetItemType(kKey, &reported), S_OK);
    EXPECT_EQ(reported, type);
    UINT32 u32 = 0;
    UINT64 u64 = 0;
    GUID guid{};
    UINT32 size = 0;
    auto expect = [&, held = type](MF_ATTRIBUTE_TYPE getter) {
      return getter == held ? S_OK : MF_E_INVALIDTYPE;
    };
    EXPECT_EQ(store->GetUINT32(kKey, &u32), expect(MF_ATTRIBUTE_UINT32)) << type;
    EXPECT_EQ(store->GetUINT64(kKey, &u64), expect(MF_ATTRIBUTE_UINT64)) << type;
    EXPECT_EQ(store->GetGUID(kKey, &guid), expect(MF_ATTRIBUTE_GUID)) << type;
    EXPECT_EQ(store->GetStringLength(kKey, &size), expect(MF_ATTRIBUTE_STRING)) << type;
    EXPECT_EQ(store->GetBlobSize(kKey, &size), expect(MF_ATTRIBUTE_BLOB)) << type;
    EXPECT_EQ(store->GetUINT32(kOtherKey, &u32), MF_E_ATTRIBUTENOTFOUND);
  }
}

TEST(Attributes, StringsComeBackWholeOrNotAtAll) {
  ComRef<IMFAttributes> store = new_store();
  ASSERT_EQ(store->SetString(kKey, L"encoder"), S_OK);
  UINT32 length = 0;
  EXPECT_EQ(store->GetStringLength(kKey, &length), S_OK);
  EXPECT_EQ(length, 7u);
  wchar_t small[7];
  EXPECT_EQ(store->GetString(kKey, small, 7, &length), E_NOT_SUFFICIENT_BUFFER);
  wchar_t exact[8];
  EXPECT_EQ(store->GetString(kKey, exact, 8, &length), S_OK);
  EXPECT_STREQ(exact, L"encoder");
  LPWSTR allocated = nullptr;
  EXPECT_EQ(store->GetAllocatedString(kKey, &allocated, &length), S_OK);
  EXPECT_STREQ(allocated, L"encoder");
  CoTaskMemFree(allocated);
}

TEST(Attributes, BlobsComeBackWholeOrNotAtAll) {
  ComRef<IMFAttributes> store = new_store();
  const std::vector<UINT8> header = {0, 0, 0, 1, 0x67, 0x42};
  ASSERT_EQ(store->SetBlob(kKey, header.data(), static_cast<UINT32>(header.size())), S_OK);
  UINT32 size = 0;
  EXPECT_EQ(store->GetBlobSize(kKey, &size), S_OK);
  EXPECT_EQ(size, header.size());
  std::vector<UINT8> out(header.size());
  EXPECT_EQ(store->GetBlob(kKey, out.data(), size - 1, &size), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(store->GetBlob(kKey, out.data(), static_cast<UINT32>(out.size()), &size), S_OK);
  EXPECT_EQ(out, header);
  UINT8 *allocated = nullptr;
  EXPECT_EQ(store->GetAllocatedBlob(kKey, &allocated, &size), S_OK);
  EXPECT_EQ(std::vector<UINT8>(allocated, allocated + size), header);
  CoTaskMemFree(allocated);
}

TEST(Attributes, DeleteCountAndCopy) {
  ComRef<IMFAttributes> store = new_store();
  store->SetUINT32(kKey, 1);
  store->SetUINT32(kKey, 2);  // replaces
  store->SetUINT64(kOtherKey, 3);
  UINT32 count = 0;
  EXPECT_EQ(store->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  ComRef<IMFAttributes> copy = new_store();
  copy->SetString(MF_MT_SUBTYPE, L"dropped by the copy");
  EXPECT_EQ(store->CopyAllItems(copy.get()), S_OK);
  EXPECT_EQ(copy->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(MFGetAttributeUINT32(copy.get(), kKey, 0), 2u);

  EXPECT_EQ(store->DeleteItem(kKey), S_OK);
  EXPECT_EQ(store->DeleteItem(kKey), S_OK);  // absent is fine
  UINT32 value = 0;
  EXPECT_EQ(store->GetUINT32(kKey, &value), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(MFGetAttributeUINT32(store.get(), kKey, 42), 42u);
}

TEST(Attributes, PackedSizeAndRatioHelpers) {
  ComRef<IMFAttributes> store = new_store();
  ASSERT_EQ(MFSetAttributeSize(store.get(), MF_MT_FRAME_SIZE, 1279, 719), S_OK);
  UINT64 packed = 0;
  EXPECT_EQ(store->GetUINT64(MF_MT_FRAME_SIZE, &packed), S_OK);
  EXPECT_EQ(packed, (UINT64{1279} << 32) | 719);
  UINT32 numerator = 0, denominator = 0;
  ASSERT_EQ(MFSetAttributeRatio(store.get(), MF_MT_FRAME_RATE, 60000, 1001), S_OK);
  EXPECT_EQ(MFGetAttributeRatio(store.get(), MF_MT_FRAME_RATE, &numerator, &denominator), S_OK);
  EXPECT_EQ(numerator, 60000u);
  EXPECT_EQ(denominator, 1001u);
}

TEST(MediaType, MajorTypeAndEquality) {
  ComRef<IMFMediaType> a, b;
  ASSERT_EQ(MFCreateMediaType(a.put()), S_OK);
  ASSERT_EQ(MFCreateMediaType(b.put()), S_OK);
  GUID major{};
  EXPECT_EQ(a->GetMajorType(&major), MF_E_ATTRIBUTENOTFOUND);
  for (IMFMediaType *type : {a.get(), b.get()}) {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(type, MF_MT_FRAME_SIZE, 64, 48);
  }
  EXPECT_EQ(a->GetMajorType(&major), S_OK);
  EXPECT_TRUE(major == MFMediaType_Video);
  DWORD flags = 0;
  EXPECT_EQ(a->IsEqual(b.get(), &flags), S_OK);
  EXPECT_EQ(flags, 0xFu);
  b->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  EXPECT_EQ(a->IsEqual(b.get(), &flags), S_FALSE);
  EXPECT_EQ(flags, MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA);
}

}  // namespace
