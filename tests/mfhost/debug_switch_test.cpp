// Environment switches: a diagnostics switch is on when the variable's value
// begins with "1", a presence switch when the variable exists at all; both
// are decided at the first use and kept for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mfhost/debug_switch.h"

namespace quorix::mfhost {
namespace {

TEST(EnvironmentSwitch, EachRuleDecidesFromTheVariable) {
  struct Case {
    const char *variable;
    const char *value;  // null: unset
    bool debug_on;
    bool presence_on;
  };
  for (const Case &c : {Case{"QUORIX_TEST_SWITCH_UNSET", nullptr, false, false},
                        Case{"QUORIX_TEST_SWITCH_ONE", "1", true, true},
                        Case{"QUORIX_TEST_SWITCH_LONG", "1234567890abc", true, true},
                        Case{"QUORIX_TEST_SWITCH_ZERO", "0", false, true},
                        Case{"QUORIX_TEST_SWITCH_EMPTY", "", false, true},
                        Case{"QUORIX_TEST_SWITCH_SPACE", " 1", false, true},
                        Case{"QUORIX_TEST_SWITCH_TRUE", "true", false, true}}) {
    if (c.value)
      setenv(c.variable, c.value, 1);
    else
      unsetenv(c.variable);
    DebugSwitch debug(c.variable);
    PresenceSwitch presence(c.variable);
    EXPECT_EQ(debug.state(), -1) << c.variable;
    EXPECT_EQ(presence.state(), -1) << c.variable;
    EXPECT_EQ(debug.on(), c.debug_on) << c.variable;
    EXPECT_EQ(presence.on(), c.presence_on) << c.variable;
    EXPECT_EQ(debug.state(), c.debug_on ? 1 : 0) << c.variable;
    EXPECT_EQ(presence.state(), c.presence_on ? 1 : 0) << c.variable;
  }
}

TEST(EnvironmentSwitch, VariableIsReadOnlyOnce) {
  unsetenv("QUORIX_TEST_SWITCH_LATE");
  DebugSwitch debug("QUORIX_TEST_SWITCH_LATE");
  PresenceSwitch presence("QUORIX_TEST_SWITCH_LATE");
  EXPECT_FALSE(debug.on());
  EXPECT_FALSE(presence.on());
  setenv("QUORIX_TEST_SWITCH_LATE", "1", 1);
  EXPECT_FALSE(debug.on());
  EXPECT_FALSE(presence.on());
  EXPECT_EQ(debug.state(), 0);
  EXPECT_EQ(presence.state(), 0);
}

}  // namespace
}  // namespace quorix::mfhost
