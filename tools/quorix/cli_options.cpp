/*
 * Splits a command line into operands and options, checks it against a table of known options, and
 * turns option texts into numbers. parse_args keeps the values as text in the order given,
 * ParsedArgs finds them by name, and the number parsers work on such a text. A parser that refuses
 * its input has already printed the reason when it returns nothing.
 */
#include "cli_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli_util.h"

namespace quorix::cli {

bool ParsedArgs::has(const std::string &name) const {
  for (const auto &[key, value] : options)
    if (key == name) return true;
  return false;
}

// Later entries overwrite earlier ones, so --rate 1 --rate 2 gives 2. A flag that is present gives
// an empty string, not nothing.
std::optional<std::string> ParsedArgs::value(const std::string &name) const {
  std::optional<std::string> found;
  for (const auto &[key, value] : options)
    if (key == name) found = value;
  return found;
}

std::optional<ParsedArgs> parse_args(const Args &args, const std::vector<Option> &options) {
  ParsedArgs parsed;
  bool operands_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // The length test makes operands of an empty argument and a lone dash; -5 here ends as an
    // unknown option.
    if (operands_only || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      operands_only = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      error("unknown option " + arg);
      return std::nullopt;
    }
    const size_t equals = arg.find('=');
    // Only the first equals sign splits: in --bitrate=128k it stands at 9, so the name is the 7
    // characters from 2.
    const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const Option *option = nullptr;
    for (const Option &candidate : options)
      if (name == candidate.name) option = &candidate;
    if (!option) {
      error("unknown option --" + name);
      return std::nullopt;
    }
    if (!option->value) {
      if (equals != std::string::npos) {
        error("option --" + name + " takes no value");
        return std::nullopt;
      }
      parsed.options.emplace_back(name, "");
    } else if (equals != std::string::npos) {
      parsed.options.emplace_back(name, arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so a value of -5 works, and ++i keeps
      // it from being parsed again.
      parsed.options.emplace_back(name, args[++i]);
    } else {
      error("option --" + name + " needs a value (" + option->value + ")");
      return std::nullopt;
    }
  }
  return parsed;
}

bool asks_for_help(const Args &args) {
  for (const std::string &arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::optional<int64_t> parse_int(const std::string &option, const std::string &text) {
  // strtoll sets errno on overflow but does not clear it, so an old value would pass for a
  // failure.
  errno = 0;
  char *end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0') {
    error("--" + option + " wants an integer, not '" + text + "'");
    return std::nullopt;
  }
  return value;
}

std::optional<int32_t> parse_bitrate(const std::string &option, const std::string &text,
                                     int64_t minimum, int64_t maximum) {
  errno = 0;
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // What strtod left over is the unit: 1.5M gives 1.5 and M, hence 1500000, while 128kb leaves kb
  // and becomes NAN, which is refused below.
  const std::string unit = end ? end : "";
  if (unit == "k" || unit == "K")
    value *= 1e3;
  else if (unit == "m" || unit == "M")
    value *= 1e6;
  else if (!unit.empty())
    value = NAN;
  // Digits first: strtod also reads "inf", "nan" and hexadecimal.
  const bool digits = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                        (text[0] == '.' && text.size() > 1));
  if (!digits || errno != 0 || !std::isfinite(value)) {
    error("--" + option + " wants bits per second, such as 128000, 128k or 2M, not '" + text + "'");
    return std::nullopt;
  }
  const auto rate = static_cast<int64_t>(std::llround(value));
  if (rate < minimum || rate > maximum) {
    error("--" + option + " wants " + bitrate_text(minimum) + " to " + bitrate_text(maximum) +
          ", not " + bitrate_text(rate));
    return std::nullopt;
  }
  // The range check makes this cast fit as long as maximum itself fits int32_t.
  return static_cast<int32_t>(rate);
}

std::string bitrate_text(int64_t bits_per_second) {
  char text[48];
  if (bits_per_second >= 1000000)
    std::snprintf(text, sizeof text, "%g Mb/s", static_cast<double>(bits_per_second) / 1e6);
  else if (bits_per_second >= 1000)
    std::snprintf(text, sizeof text, "%g kb/s", static_cast<double>(bits_per_second) / 1e3);
  else
    std::snprintf(text, sizeof text, "%lld b/s", static_cast<long long>(bits_per_second));
  return text;
}

}  // namespace quorix::cli
