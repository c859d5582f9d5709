// The exports print nothing (only the video and AAC decoders have
// diagnostics, behind their debug switches), whatever the bytes. A target
// holds a SilenceCheck while it calls them: standard error then goes to a
// scratch file, and anything written there stops the run with a report once
// standard error is back. Sanitizer reports keep the real standard error.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Present in sanitized builds only.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void *fd);

namespace quorix::fuzz {

class SilenceCheck {
 public:
  SilenceCheck() {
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
    char text[256] = {};
    const ssize_t got = pread(scratch(), text, sizeof text - 1, 0);
    std::fprintf(stderr, "the library wrote %lld bytes to standard error:\n%s\n",
                 static_cast<long long>(written.st_size), got > 0 ? text : "");
    std::abort();
  }

  SilenceCheck(const SilenceCheck &) = delete;
  SilenceCheck &operator=(const SilenceCheck &) = delete;

 private:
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
};

}  // namespace quorix::fuzz
