// Diagnostic lines: failures always reach standard error, progress lines only
// while the debug switch is on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mfhost/diagnostic_log.h"

namespace quorix::mfhost {
namespace {

TEST(DiagnosticLog, ProgressLinesFollowTheSwitch) {
  struct Case {
    const char *variable;
    const char *value;  // null: unset
    const char *expected;
  };
  for (const Case &c : {Case{"QUORIX_TEST_LOG_ON", "1", "[t] failed 0x8000FFFF\n[t] step 7\n"},
                        Case{"QUORIX_TEST_LOG_OFF", nullptr, "[t] failed 0x8000FFFF\n"}}) {
    if (c.value)
      setenv(c.variable, c.value, 1);
    else
      unsetenv(c.variable);
    DiagnosticLog log(c.variable);
    testing::internal::CaptureStderr();
    log.always("[t] failed 0x%08lX\n", 0x8000FFFFul);
    log.debug("[t] step %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.variable;
    EXPECT_EQ(log.debug_switch().state(), c.value ? 1 : 0);
  }
}

}  // namespace
}  // namespace quorix::mfhost
