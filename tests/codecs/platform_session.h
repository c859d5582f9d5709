// A test fixture whose tests run with COM (multithreaded) and Media
// Foundation started on the test thread, shut down after each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/mf.h"

namespace quorix::test {

class PlatformSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
  }
  void TearDown() override { MFShutdown(); }
};

}  // namespace quorix::test
