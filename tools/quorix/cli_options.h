// The options every subcommand takes the same way: "--name value",
// "--name=value" and "--flag"; numbers and bit rates read strictly; and the
// help text each subcommand prints for --help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorix::cli {

using Args = std::vector<std::string>;

struct Option {
  const char *name;   // without the leading "--"
  const char *value;  // the value's placeholder ("N", "h264|hevc"); nullptr for a flag
  const char *help;   // what it does and the values it takes
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool has(const std::string &name) const;
  // The last value given for `name`.
  std::optional<std::string> value(const std::string &name) const;
};

// Splits arguments into operands and the options listed. A lone "-" is an
// operand (standard input or output), and so is everything after "--".
// Returns nullopt (after printing why) for an unknown option, a missing
// value, or a value given to a flag.
std::optional<ParsedArgs> parse_args(const Args &args, const std::vector<Option> &options);

// Whether the arguments ask for help (--help or -h before any "--").
bool asks_for_help(const Args &args);

// Parses a decimal integer option strictly; prints an error on failure.
std::optional<int64_t> parse_int(const std::string &option, const std::string &text);

// Bits per second, as every subcommand reads them: "128000", "128k", "2M",
// "1.5M" (k = 1000, M = 1000000). Prints an error naming --`option`, and
// returns nullopt, for anything else or a rate outside [minimum, maximum].
std::optional<int32_t> parse_bitrate(const std::string &option, const std::string &text,
                                     int64_t minimum, int64_t maximum);

// "128 kb/s", "2.5 Mb/s": a rate as the summaries and messages write it.
std::string bitrate_text(int64_t bits_per_second);

}  // namespace quorix::cli
