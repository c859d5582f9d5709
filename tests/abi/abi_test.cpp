// Loads the shared library the way a host does and reaches every export that
// the public header declares by its name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/test_paths.h"

namespace {

class SharedLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { handle_ = dlopen(QUORIX_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
  // The library stays loaded for the life of the process, as it does in a host:
  // it is linked -z nodelete because the encoder worker thread never ends.
  template <typename Fn>
  static Fn *symbol(const char *name) {
    return reinterpret_cast<Fn *>(dlsym(handle_, name));
  }
  static void *handle_;
};
void *SharedLibrary::handle_ = nullptr;

std::set<std::string> declared_exports() {
  std::ifstream in(quorix::test::source_path("include/quorix_codecs.h"));
  std::stringstream text;
  text << in.rdbuf();
  std::string header = text.str();
  std::set<std::string> names;
  std::regex declaration(R"(QUORIX_API[^;(]*\b(quorix_[a-z0-9_]+)\s*\()");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

TEST_F(SharedLibrary, LoadsAndResolvesEveryDeclaredExport) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  auto names = declared_exports();
  ASSERT_GT(names.size(), 10u);
  for (const auto &name : names) EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
}

TEST_F(SharedLibrary, KeepsInternalsHidden) {
  ASSERT_NE(handle_, nullptr);
  // dlsym also searches the library's dependencies, so a codec symbol may be
  // found; it must then come from the codec's own library, not from ours.
  Dl_info ours{}, found{};
  ASSERT_NE(dladdr(dlsym(handle_, "quorix_sw_free"), &ours), 0);
  for (const char *name :
       {"opus_encoder_create", "avcodec_open2", "mpg123_new", "ov_open_callbacks"}) {
    void *address = dlsym(handle_, name);
    if (address && dladdr(address, &found)) {
      EXPECT_NE(found.dli_fbase, ours.dli_fbase) << name;
    }
  }
}

TEST_F(SharedLibrary, OpusRoundTripByName) {
  ASSERT_NE(handle_, nullptr);
  auto enc_create = symbol<void *(int32_t, int32_t, int32_t, int32_t)>("quorix_opus_enc_create");
  auto encode =
      symbol<int32_t(void *, const float *, int32_t, uint8_t *, int32_t)>("quorix_opus_enc_encode");
  auto dec_create = symbol<void *(int32_t, int32_t)>("quorix_opus_create");
  auto decode =
      symbol<int32_t(void *, const uint8_t *, int32_t, float *, int32_t)>("quorix_opus_decode");
  auto destroy = symbol<void(void *)>("quorix_opus_destroy");
  auto scratch = symbol<const char *()>("quorix_opus_scratch_mode");
  ASSERT_TRUE(enc_create && encode && dec_create && decode && destroy && scratch);

  EXPECT_STREQ(scratch(), "USE_ALLOCA");
  void *encoder = enc_create(48000, 2, 64000, 2049);
  void *decoder = dec_create(48000, 2);
  ASSERT_TRUE(encoder && decoder);
  float pcm[960 * 2] = {};
  uint8_t packet[1500];
  int32_t bytes = encode(encoder, pcm, 960, packet, sizeof packet);
  ASSERT_GT(bytes, 0);
  float out[960 * 2];
  EXPECT_EQ(decode(decoder, packet, bytes, out, 960), 960);
  destroy(encoder);
  destroy(decoder);
}

TEST_F(SharedLibrary, ConvertsPixelsByName) {
  ASSERT_NE(handle_, nullptr);
  using Planar = void(const uint8_t *, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t,
                      int32_t, int32_t, uint8_t *, int32_t, int32_t);
  auto i420 = symbol<Planar>("quorix_i420_to_rgba");
  ASSERT_NE(i420, nullptr);
  const uint8_t y = 235, u = 128, v = 128;
  uint8_t rgba[4] = {};
  i420(&y, &u, &v, 0, 0, 0, 1, 1, rgba, 0, 0);
  EXPECT_EQ(0, std::memcmp(rgba, "\xff\xff\xff\xff", 4));
}

TEST_F(SharedLibrary, RefusesNullInputByName) {
  ASSERT_NE(handle_, nullptr);
  auto mp3 = symbol<int32_t(const uint8_t *, int32_t, float **, int32_t *, int32_t *)>(
      "quorix_mp3_decode");
  auto free_fn = symbol<void(void *)>("quorix_sw_free");
  auto mfenc_destroy = symbol<int32_t(void *)>("quorix_shim_mfenc_destroy");
  ASSERT_TRUE(mp3 && free_fn && mfenc_destroy);
  float *pcm = nullptr;
  EXPECT_EQ(mp3(nullptr, 10, &pcm, nullptr, nullptr), -1);
  free_fn(nullptr);
  EXPECT_EQ(mfenc_destroy(nullptr), 0);
}

// The video decoder by name, as a host with its own copy of the record's
// layout: null arguments answer their failure values.
TEST_F(SharedLibrary, DecoderRefusesNullArgumentsByName) {
  ASSERT_NE(handle_, nullptr);
  struct Frame {  // DecodedVideoFrame, 48 bytes
    void *shared_handle;
    void *texture;
    int32_t fields[6];
    int64_t timestamp_us;
  } frame{};
  static_assert(sizeof(Frame) == 48);
  auto send = symbol<int32_t(void *, const uint8_t *, int32_t, int64_t, int32_t)>(
      "quorix_shim_mfdec_send");
  auto receive = symbol<int32_t(void *, Frame *)>("quorix_shim_mfdec_receive");
  auto drain = symbol<int32_t(void *)>("quorix_shim_mfdec_drain");
  auto map = symbol<int32_t(void *, void *, uint8_t *, int32_t)>("quorix_shim_mfdec_map_nv12");
  auto destroy = symbol<void(void *)>("quorix_shim_mfdec_destroy");
  auto release = symbol<void(void *, void *, void *)>("quorix_shim_mfdec_release_frame");
  ASSERT_TRUE(send && receive && drain && map && destroy && release);
  const uint8_t unit[4] = {0, 0, 1, 0x65};
  uint8_t byte = 0;
  EXPECT_EQ(send(nullptr, unit, 4, 0, 1), -1);
  EXPECT_EQ(receive(nullptr, &frame), -1);
  EXPECT_EQ(drain(nullptr), -1);
  EXPECT_EQ(map(nullptr, nullptr, &byte, 1), -1);
  destroy(nullptr);
  release(nullptr, nullptr, nullptr);
}

}  // namespace
