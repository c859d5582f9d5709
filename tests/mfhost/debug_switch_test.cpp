// Diagnostics switches: on when the variable's value begins with "1",
// decided at the first use and kept for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mfhost/debug_switch.h"

namespace quorix::mfhost {
namespace {

TEST(DebugSwitch, OnWhenTheValueBeginsWithOne) {
  struct Case {
    const char *variable;
    const char *value;  // null: unset
    bool on;
  };
  for (const Case &c :
       {Case{"QUORIX_TEST_SWITCH_UNSET", nullptr, false}, Case{"QUORIX_TEST_SWITCH_ONE", "1", true},
        Case{"QUORIX_TEST_SWITCH_LONG", "1234567890abc", true},
        Case{"QUORIX_TEST_SWITCH_ZERO", "0", false}, Case{"QUORIX_TEST_SWITCH_EMPTY", "", false},
        Case{"QUORIX_TEST_SWITCH_SPACE", " 1", false},
        Case{"QUORIX_TEST_SWITCH_TRUE", "true", false}}) {
    if (c.value)
      setenv(c.variable, c.value, 1);
    else
      unsetenv(c.variable);
    DebugSwitch debug(c.variable);
    EXPECT_EQ(debug.state(), -1) << c.variable;
    EXPECT_EQ(debug.on(), c.on) << c.variable;
    EXPECT_EQ(debug.state(), c.on ? 1 : 0) << c.variable;
  }
}

TEST(DebugSwitch, VariableIsReadOnlyOnce) {
  unsetenv("QUORIX_TEST_SWITCH_LATE");
  DebugSwitch debug("QUORIX_TEST_SWITCH_LATE");
  EXPECT_FALSE(debug.on());
  setenv("QUORIX_TEST_SWITCH_LATE", "1", 1);
  EXPECT_FALSE(debug.on());
  EXPECT_EQ(debug.state(), 0);
}

}  // namespace
}  // namespace quorix::mfhost
