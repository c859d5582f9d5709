#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/com_ref.h"
#include "platform/com.h"
#include "platform/emu/nt_handle.h"
#include "platform/emu/testing/test_hooks.h"

namespace {

// Runs `body` on a fresh thread (a thread outside any apartment).
template <typename Body>
void on_new_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

struct ApartmentCase {
  const char *name;
  std::vector<DWORD> calls;  // CoInitializeEx modes, in order
  std::vector<HRESULT> expected;
};

TEST(ComApartments, FollowTheFirstModeAThreadJoined) {
  const ApartmentCase cases[] = {
      {"mta first", {COINIT_MULTITHREADED}, {S_OK}},
      {"mta again", {COINIT_MULTITHREADED, COINIT_MULTITHREADED}, {S_OK, S_FALSE}},
      {"sta then mta",
       {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED},
       {S_OK, RPC_E_CHANGED_MODE}},
      {"mta then sta",
       {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED},
       {S_OK, RPC_E_CHANGED_MODE}},
      {"sta twice then mta",
       {COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED},
       {S_OK, S_FALSE, RPC_E_CHANGED_MODE}},
      {"flags beside the model", {COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE}, {S_OK}},
  };
  for (const ApartmentCase &c : cases) {
    std::vector<HRESULT> results;
    on_new_thread([&] {
      for (DWORD mode : c.calls) results.push_back(CoInitializeEx(nullptr, mode));
    });
    EXPECT_EQ(results, c.expected) << c.name;
  }
}

TEST(ComApartments, AreKeptPerThread) {
  HRESULT sta = E_FAIL;
  HRESULT mta = E_FAIL;
  std::thread single([&] { sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); });
  single.join();
  std::thread multi([&] { mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
  multi.join();
  EXPECT_EQ(sta, S_OK);
  EXPECT_EQ(mta, S_OK);
}

TEST(ComApartments, UninitializeLeavesAfterTheLastJoin) {
  std::vector<HRESULT> results;
  on_new_thread([&] {
    results.push_back(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    results.push_back(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
    results.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
    CoUninitialize();
    results.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  });
  EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_FALSE, RPC_E_CHANGED_MODE, S_OK}));
}

TEST(ComApartments, InjectedFailureHitsOnlyTheNextNewThread) {
  platform::emu::test::fail_next_new_thread_co_initialize(E_OUTOFMEMORY);
  std::vector<HRESULT> first;
  on_new_thread([&] {
    first.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    first.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  });
  HRESULT second = E_FAIL;
  on_new_thread([&] { second = CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
  EXPECT_EQ(first, (std::vector<HRESULT>{E_OUTOFMEMORY, S_OK}));
  EXPECT_EQ(second, S_OK);
}

TEST(ComRuntime, ReservedArgumentMustBeNull) {
  int reserved = 0;
  HRESULT result = S_OK;
  on_new_thread([&] { result = CoInitializeEx(&reserved, COINIT_MULTITHREADED); });
  EXPECT_EQ(result, E_INVALIDARG);
}

TEST(ComRuntime, TaskMemoryRoundTrips) {
  void *block = CoTaskMemAlloc(64);
  ASSERT_NE(block, nullptr);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
}

struct Utf8Case {
  std::wstring text;
  int length;
  std::string expected;  // bytes written, NUL included when converted
};

TEST(ComRuntime, WideCharToMultiByteWritesUtf8) {
  const Utf8Case cases[] = {
      {L"abc", -1, std::string("abc\0", 4)},
      {L"abc", 2, "ab"},
      {L"\u00e9\u4e2d", -1, std::string("\xc3\xa9\xe4\xb8\xad\0", 6)},
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), 1, "\xf0\x9f\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), 1, "\xef\xbf\xbd"},
  };
  for (const Utf8Case &c : cases) {
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, c.text.c_str(), c.length, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
    std::string out(16, '\x7f');
    const int written = WideCharToMultiByte(CP_UTF8, 0, c.text.c_str(), c.length, out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    ASSERT_EQ(written, static_cast<int>(c.expected.size()));
    EXPECT_EQ(out.substr(0, written), c.expected);
  }
}

TEST(ComRuntime, WideCharToMultiByteFailsWhenTheBufferIsShort) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab\u00e9", -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(out, 2), "ab");  // whole characters that fitted
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"a", -1, out, 4, nullptr, nullptr), 0);
}

TEST(ComRuntime, CloseHandleClosesTheDescriptorAHandleStandsFor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  HANDLE read_end = platform::emu::handle_from_fd(fds[0]);
  ASSERT_NE(read_end, nullptr);
  EXPECT_EQ(CloseHandle(read_end), TRUE);
  EXPECT_EQ(CloseHandle(read_end), FALSE);  // already closed
  EXPECT_EQ(CloseHandle(nullptr), FALSE);
  EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), FALSE);
  close(fds[1]);
}

// A minimal counted object to see VariantClear release what it holds.
struct Counted : IUnknown {
  ULONG count = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
};

TEST(ComRuntime, VariantClearReleasesAnObjectAndEmpties) {
  Counted object;
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);
  value.vt = VT_UNKNOWN;
  value.punkVal = &object;
  object.AddRef();
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(object.count, 1u);
  EXPECT_EQ(value.vt, VT_EMPTY);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(ComRef, HoldsExactlyOneReference) {
  Counted object;
  {
    ComRef<IUnknown> held = ComRef<IUnknown>::retain(&object);
    EXPECT_EQ(object.count, 2u);
    ComRef<IUnknown> copy = held;
    EXPECT_EQ(object.count, 3u);
    ComRef<IUnknown> moved = std::move(copy);
    EXPECT_EQ(object.count, 3u);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.release(), 2u);
    IUnknown *raw = held.detach();
    EXPECT_EQ(object.count, 2u);
    ComRef<IUnknown> attached = ComRef<IUnknown>::attach(raw);
    *attached.put() = nullptr;  // put releases what was held
    EXPECT_EQ(object.count, 1u);
  }
  EXPECT_EQ(object.count, 1u);
}

}  // namespace
