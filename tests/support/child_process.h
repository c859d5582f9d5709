// Tests that need a second process run their own program again: the child
// finds a variable in its environment, does its part and exits before any
// test runs.
#pragma once

#include <string>

namespace quorix::test {

// Runs this program as a child with `assignment` ("NAME=value") added to
// its environment and waits for it; its exit status, or -1 when it could not
// run or did not exit.
int run_self_with(const std::string &assignment);

}  // namespace quorix::test
