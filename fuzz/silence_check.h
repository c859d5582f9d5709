// The exports print nothing (only the video and AAC decoders have
// diagnostics, behind their debug switches), whatever the bytes. A target
// holds a SilenceCheck while it calls them: standard error then goes to a
// scratch file, and anything written there stops the run with a report once
// standard error is back. Sanitizer reports keep the real standard error.
//
// A target that makes the video decoder fail on purpose (a size its
// transform refuses, a unit it cannot take) names the decoder's failure
// lines, which it writes whatever its debug switch says: lines that begin
// with one of those are allowed, any other text still stops the run.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

// Present in sanitized builds only.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void *fd);

namespace quorix::fuzz {

class SilenceCheck {
 public:
  explicit SilenceCheck(std::initializer_list<std::string_view> allowed_line_starts = {})
      : allowed_(allowed_line_starts) {
    std::fflush(stderr);
    if (ftruncate(scratch(), 0) != 0 || lseek(scratch(), 0, SEEK_SET) != 0 ||
        dup2(scratch(), STDERR_FILENO) < 0)
      fail("cannot redirect standard error");
  }

  ~SilenceCheck() {
    std::fflush(stderr);
    if (dup2(real_stderr(), STDERR_FILENO) < 0) fail("cannot restore standard error");
    struct stat written {};
    if (fstat(scratch(), &written) != 0) fail("cannot inspect standard error");
    if (written.st_size == 0) return;
    std::vector<char> text(static_cast<size_t>(written.st_size));
    const ssize_t got = pread(scratch(), text.data(), text.size(), 0);
    const std::string_view lines(text.data(), got > 0 ? static_cast<size_t>(got) : 0);
    if (only_allowed_lines(lines)) return;
    std::fprintf(stderr, "the library wrote %lld bytes to standard error:\n%.*s\n",
                 static_cast<long long>(written.st_size),
                 static_cast<int>(std::min<size_t>(lines.size(), 512)), lines.data());
    std::abort();
  }

  SilenceCheck(const SilenceCheck &) = delete;
  SilenceCheck &operator=(const SilenceCheck &) = delete;

  // The standard error the process started with, where reports go.
  static int real_stderr() {
    static const int fd = [] {
      const int copy = dup(STDERR_FILENO);
      if (copy < 0) fail("cannot keep standard error");
      if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(copy)));
      return copy;
    }();
    return fd;
  }

 private:
  bool only_allowed_lines(std::string_view text) const {
    if (allowed_.empty()) return false;
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      bool allowed = false;
      for (std::string_view start : allowed_) allowed = allowed || line.starts_with(start);
      if (!allowed) return false;
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return true;
  }

  static int scratch() {
    static const int fd = [] {
      real_stderr();
      const int file = memfd_create("quorix-fuzz-stderr", 0);
      if (file < 0) fail("cannot make the scratch file");
      return file;
    }();
    return fd;
  }

  [[noreturn]] static void fail(const char *what) {
    std::fprintf(stderr, "silence check: %s\n", what);
    std::abort();
  }

  std::vector<std::string_view> allowed_;
};

}  // namespace quorix::fuzz
