// The sample the shim hands an encoder that names no output size: a raw
// 4:2:0 picture plus 4096 bytes, held at the 32-bit limit.
#include <gtest/gtest.h>

#include <cstdint>

#include "mfenc/output_sample_size.h"

namespace quorix::mfenc {
namespace {

TEST(DefaultOutputSampleSize, PictureAndSlackHeldAtTheLimit) {
  struct Case {
    int32_t width, height;
    uint32_t expected;
  };
  for (const Case &c : {Case{64, 48, 8704}, Case{3, 3, 4109}, Case{1280, 720, 1386496},
                        Case{32768, 32768, 1610616832}, Case{46341, 46341, INT32_MAX},
                        Case{INT32_MAX, 2, INT32_MAX}, Case{INT32_MAX, INT32_MAX, INT32_MAX}}) {
    EXPECT_EQ(default_output_sample_size(c.width, c.height), c.expected)
        << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace quorix::mfenc
