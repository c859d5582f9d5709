// The last-error text: bounded writes that cut at 223 characters, and
// HRESULTs as eight upper-case hexadecimal digits.
#include <gtest/gtest.h>

#include <string>

#include "mfhost/hresult_text.h"
#include "mfhost/last_error_text.h"
#include "platform/mf.h"

namespace quorix::mfhost {
namespace {

TEST(LastErrorText, SetAppendAndClearStayWithin224Bytes) {
  struct Case {
    std::string first, second;
    std::string expected;
  };
  const std::string long_text(300, 'x');
  for (const Case &c :
       {Case{"abc", "def", "abcdef"}, Case{long_text, "tail", long_text.substr(0, 223)},
        Case{std::string(220, 'a'), "bcdef", std::string(220, 'a') + "bcd"}, Case{"", "", ""}}) {
    LastErrorText error;
    error.set("%s", c.first.c_str());
    error.append("%s", c.second.c_str());
    EXPECT_EQ(std::string(error.text()), c.expected);
    EXPECT_EQ(error.length(), c.expected.size());
  }
  LastErrorText error;
  error.set("ProcessInput(NV12)=0x%08lX", hresult_bits(E_FAIL));
  EXPECT_STREQ(error.text(), "ProcessInput(NV12)=0x80004005");
  error.clear();
  EXPECT_EQ(error.length(), 0u);
}

TEST(HresultText, EightUpperCaseDigitsOfThe32BitValue) {
  struct Case {
    HRESULT hr;
    const char *expected;
  };
  for (const Case &c : {Case{S_OK, "0x00000000"}, Case{S_FALSE, "0x00000001"},
                        Case{MF_E_NOTACCEPTING, "0xC00D36B5"}, Case{E_FAIL, "0x80004005"}}) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", hresult_bits(c.hr));
    EXPECT_STREQ(text, c.expected);
  }
}

}  // namespace
}  // namespace quorix::mfhost
