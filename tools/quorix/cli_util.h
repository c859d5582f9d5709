// Small helpers every subcommand shares: whole-file I/O ("-" for standard
// input and output), error reporting and progress on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli_options.h"
#include "command.h"

namespace quorix::cli {

// Reads a whole file, or its first `limit` bytes; "-" reads standard input.
// Prints "quorix: cannot read PATH: reason" and returns false on failure.
bool read_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit = SIZE_MAX);
// Writes a whole file through OutputFile ("-": standard output); prints why
// on failure, and then leaves nothing behind.
bool write_file(const std::string &path, const void *data, size_t size);
// Removes an output file that a failed command left half written (regular
// files only: never a device such as /dev/null, nor a symbolic link).
void discard_output(const std::string &path);

// "1 access unit", "2 access units": a count and its noun.
std::string plural(int64_t count, const std::string &noun);

// Prints "quorix: message" on standard error.
void error(const std::string &message);

// Progress line on standard error, only when it is a terminal: a percentage
// and the count done, in the job's own units.
class Progress {
 public:
  // Counts `unit`s ("frames", "units"); the count alone when `unit` is empty.
  // With a total of 0 (not known) the count of `unit`s without a percentage;
  // with a negative total nothing.
  Progress(std::string label, int64_t total, std::string unit = "");
  // Counts samples of audio at `sample_rate`, shown as seconds.
  static Progress seconds(std::string label, int64_t total_samples, int32_t sample_rate);
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  Progress(Progress &&other) noexcept;
  void update(int64_t done);
  ~Progress();

 private:
  std::string label_;
  int64_t total_;
  std::string unit_;
  int32_t sample_rate_ = 0;
  bool enabled_;
  int last_percent_ = -1;
};

}  // namespace quorix::cli
