// Small helpers every subcommand shares: whole-file I/O, option parsing,
// error reporting and progress on a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command.h"

namespace quorix::cli {

// Reads a whole file, or its first `limit` bytes; prints "quorix: cannot read
// PATH: reason" and returns false on failure.
bool read_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit = SIZE_MAX);
// Writes a whole file; prints why, and removes what it wrote, on failure.
bool write_file(const std::string &path, const void *data, size_t size);
// Removes an output file that a failed command left half written (regular
// files only: never a device such as /dev/null, nor a symbolic link).
void discard_output(const std::string &path);

// Prints "quorix: message" on standard error.
void error(const std::string &message);

// Splits arguments into positionals and "--name value" / "--flag" options.
// `flags` lists the options that take no value. Returns nullopt (after
// printing why) for an unknown option or a missing value.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool has(const std::string &name) const;
  std::optional<std::string> value(const std::string &name) const;
};
std::optional<ParsedArgs> parse_args(const Args &args, const std::vector<std::string> &valued,
                                     const std::vector<std::string> &flags);

// Parses a decimal integer option strictly; prints an error on failure.
std::optional<int64_t> parse_int(const std::string &option, const std::string &text);

// Progress line on standard error, only when it is a terminal.
class Progress {
 public:
  Progress(std::string label, int64_t total);
  void update(int64_t done);
  ~Progress();

 private:
  std::string label_;
  int64_t total_;
  bool enabled_;
  int last_percent_ = -1;
};

}  // namespace quorix::cli
