// What the AAC shim tests share: the start-up counts, a thread in a
// single-threaded apartment, and a decoder of the committed fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "adts_fixture.h"
#include "mfaac/shared.h"
#include "platform/emu/testing/test_hooks.h"
#include "quorix_codecs.h"

namespace quorix::test {

// 0.3 s of 48 kHz stereo AAC-LC made by ffmpeg (tests/data/audio/make_fixtures.sh).
inline const AdtsStream &stereo_fixture() {
  static const AdtsStream stream = read_adts(source_path("tests/data/audio/tone_48k_stereo.aac"));
  return stream;
}

// The shims' count and the platform's count of MFStartup calls not yet
// matched, both as a test expects them when no handle lives.
inline void expect_no_startup_held() {
  EXPECT_EQ(mfaac::mf_startup_count.held(), 0);
  EXPECT_EQ(platform::emu::test::mf_startup_count(), 0);
}

// Runs `body` on a new thread that first joined a single-threaded apartment.
inline void on_sta_thread(const std::function<void()> &body) {
  std::thread thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    body();
  });
  thread.join();
}

// Fills a record with a pattern, so that a test sees every byte the shim zeroes.
template <typename Record>
Record patterned() {
  Record record;
  std::memset(&record, 0xAB, sizeof record);
  return record;
}

template <typename Record>
bool all_zero(const Record &record) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
  for (size_t i = 0; i < sizeof record; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace quorix::test
