// What the call-sequence targets share. Their input is a program for a host:
// one byte L, then L bytes of calls (each an operation byte followed by its
// arguments), then a payload the calls take their media from (access units,
// PCM, frame bytes). Past its end the program reads zeros.
//
// After every call a target checks what the interface promises for it;
// a promise broken is reported on the real standard error and the process
// aborts, which libFuzzer reports as a crash. At the end of each program
// every handle is destroyed and everything the host held is released, and
// the process must be back where it started: no descriptor, Media Foundation
// start-up or platform object more than before.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/emu/testing/test_hooks.h"
#include "silence_check.h"

namespace quorix::fuzz {

// Aborts with the broken promise, written where sanitizer reports go.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void broken_promise(const char *format,
                                                                              ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  dprintf(SilenceCheck::real_stderr(), "broken promise: %s\n", text);
  std::abort();
}

#define FUZZ_PROMISE(condition, ...)                               \
  do {                                                             \
    if (!(condition)) ::quorix::fuzz::broken_promise(__VA_ARGS__); \
  } while (0)

class ProgramReader {
 public:
  ProgramReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A little-endian value of `bytes` bytes.
  uint64_t raw(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t{byte()} << (8 * i);
    return value;
  }
  // One of `table`, or (a selector byte of 0xF0 and above) any 32 bits.
  int32_t pick(std::initializer_list<int32_t> table) {
    const uint8_t selector = byte();
    if (selector >= 0xF0) return static_cast<int32_t>(raw(4));
    return table.begin()[selector % table.size()];
  }
  // A buffer's capacity as `pick` chooses it, at most kMaxCapacity: a host
  // says no more room than it has.
  static constexpr int32_t kMaxCapacity = 4096;
  int32_t capacity(std::initializer_list<int32_t> table) {
    return std::min(pick(table), kMaxCapacity);
  }
  // `count` bytes of the program as an exactly sized block (fewer when the
  // program ends first).
  std::vector<uint8_t> bytes(size_t count) {
    const size_t take = at_ < size_ ? std::min(count, size_ - at_) : 0;
    std::vector<uint8_t> block(data_ + at_, data_ + at_ + take);
    block.shrink_to_fit();
    at_ += take;
    return block;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// The program and payload parts of an input.
struct ProgramInput {
  ProgramReader program;
  const uint8_t *payload;
  size_t payload_size;
};

inline ProgramInput split_program(const uint8_t *data, size_t size) {
  const size_t length = size > 0 ? data[0] : 0;
  const size_t program = size > 0 ? std::min(length, size - 1) : 0;
  const size_t payload_at = size > 0 ? 1 + program : 0;
  return {ProgramReader(data + (size > 0 ? 1 : 0), program), data + payload_at, size - payload_at};
}

// What a program may not leave behind.
struct ProcessResources {
  long descriptors = 0;
  long media_foundation_startups = 0;
  long platform_objects = 0;

  static ProcessResources now() {
    ProcessResources resources;
    resources.descriptors = open_descriptors();
    resources.media_foundation_startups = platform::emu::test::mf_startup_count();
    resources.platform_objects = platform::emu::test::live_com_objects();
    return resources;
  }

  // Fails the run when `after` holds more than this.
  void expect_released(const ProcessResources &after, const char *when) const {
    FUZZ_PROMISE(after.descriptors <= descriptors, "%s: %ld descriptors open, %ld before", when,
                 after.descriptors, descriptors);
    FUZZ_PROMISE(after.media_foundation_startups <= media_foundation_startups,
                 "%s: %ld Media Foundation start-ups held, %ld before", when,
                 after.media_foundation_startups, media_foundation_startups);
    FUZZ_PROMISE(after.platform_objects <= platform_objects,
                 "%s: %ld platform objects alive, %ld before", when, after.platform_objects,
                 platform_objects);
  }

 private:
  static long open_descriptors() {
    DIR *directory = opendir("/proc/self/fd");
    if (!directory) return -1;
    long count = 0;
    while (readdir(directory)) ++count;
    closedir(directory);
    return count;
  }
};

// The element `pick` chooses, or null when it picks the one past the last:
// the program's way of calling with no handle.
template <typename T>
T *element_or_null(std::vector<T> &elements, uint8_t pick) {
  const size_t index = pick % (elements.size() + 1);
  return index < elements.size() ? &elements[index] : nullptr;
}

// A call of a host: reads its arguments from the program, makes the call and
// checks what it promises.
template <typename Host>
using CallOf = void (Host::*)(ProgramReader &);

// Runs the program's calls: each operation byte picks one of `calls`.
template <typename Host, size_t N>
void run_calls(Host &host, ProgramReader &program, const CallOf<Host> (&calls)[N], int max_calls) {
  for (int call = 0; call < max_calls && !program.empty(); ++call)
    (host.*calls[program.byte() % N])(program);
}

// One input of a call-sequence target: a Host(payload, size) runs the program
// and is gone (its destructor destroys every handle and releases everything
// it held) before the process is compared with how it was before.
template <typename Host>
void run_program(const uint8_t *data, size_t size, const char *released) {
  const ProcessResources before = ProcessResources::now();
  ProgramInput input = split_program(data, size);
  {
    Host host(input.payload, input.payload_size);
    host.run(input.program);
  }
  before.expect_released(ProcessResources::now(), released);
}

// How many Media Foundation start-ups were added since it was made
// (negative: given back).
class StartupChange {
 public:
  long now() const { return platform::emu::test::mf_startup_count() - before_; }

 private:
  long before_ = platform::emu::test::mf_startup_count();
};

// Whether every byte of `size` at `bytes` is `value`.
inline bool all_bytes_are(const void *bytes, size_t size, uint8_t value) {
  const auto *at = static_cast<const uint8_t *>(bytes);
  for (size_t i = 0; i < size; ++i)
    if (at[i] != value) return false;
  return true;
}

// A record pre-filled with a pattern the callee must either overwrite as
// promised or leave alone.
constexpr uint8_t kUntouched = 0xA5;

// A receive without a handle or a record: -1, the record as it was.
template <typename Record>
void expect_refused_receive(int32_t result, const Record &record) {
  FUZZ_PROMISE(result == -1, "receive without a handle or record returned %d", result);
  FUZZ_PROMISE(all_bytes_are(&record, sizeof record, kUntouched),
               "receive without a handle or record wrote the record");
}

// A receive that gave nothing (`result`, not 1) left the record all zero.
template <typename Record>
void expect_zero_record(int32_t result, const Record &record) {
  FUZZ_PROMISE(all_bytes_are(&record, sizeof record, 0),
               "receive returned %d and left the record not all zero", result);
}

}  // namespace quorix::fuzz
