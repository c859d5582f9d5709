// A small tally of named checks for the programs that run under Wine, where
// GoogleTest is not built: each failed check prints one line, and the run
// ends with "N passed, N failed".
#pragma once

#include <cstdio>
#include <string>

namespace quorix::crosscheck {

class Checks {
 public:
  // Counts one check; prints `what` when it failed.
  bool expect(bool ok, const std::string &what) {
    if (ok) {
      ++passed_;
    } else {
      ++failed_;
      std::printf("FAILED: %s\n", what.c_str());
    }
    return ok;
  }

  int failed() const { return failed_; }

  // The closing line and the exit status.
  int finish() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

}  // namespace quorix::crosscheck
