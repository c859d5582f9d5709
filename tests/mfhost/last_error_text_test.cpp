// The last-error text: bounded writes that cut at 223 characters.
#include <gtest/gtest.h>

#include <string>

#include "mfenc/import_error.h"

namespace quorix::mfenc {
namespace {

TEST(ImportError, SetAppendAndClearStayWithin224Bytes) {
  struct Case {
    std::string first, second;
    std::string expected;
  };
  const std::string long_text(300, 'x');
  for (const Case &c :
       {Case{"abc", "def", "abcdef"}, Case{long_text, "tail", long_text.substr(0, 223)},
        Case{std::string(220, 'a'), "bcdef", std::string(220, 'a') + "bcd"}, Case{"", "", ""}}) {
    ImportError error;
    error.set("%s", c.first.c_str());
    error.append("%s", c.second.c_str());
    EXPECT_EQ(std::string(error.text()), c.expected);
    EXPECT_EQ(error.length(), c.expected.size());
  }
  ImportError error;
  error.set("ProcessInput(NV12)=0x%08lX", 0x80004005ul);
  EXPECT_STREQ(error.text(), "ProcessInput(NV12)=0x80004005");
  error.clear();
  EXPECT_EQ(error.length(), 0u);
}

}  // namespace
}  // namespace quorix::mfenc
