#include "cli_util.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quorix::cli {

void error(const std::string &message) {
  std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

bool read_file(const std::string &path, std::vector<uint8_t> &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error("cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error("cannot read " + path);
    return false;
  }
  return true;
}

bool write_file(const std::string &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
  if (!out) {
    error("cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool ParsedArgs::has(const std::string &name) const {
  for (const auto &[key, value] : options)
    if (key == name) return true;
  return false;
}

std::optional<std::string> ParsedArgs::value(const std::string &name) const {
  std::optional<std::string> found;
  for (const auto &[key, value] : options)
    if (key == name) found = value;
  return found;
}

std::optional<ParsedArgs> parse_args(const Args &args, const std::vector<std::string> &valued,
                                     const std::vector<std::string> &flags) {
  auto listed = [](const std::vector<std::string> &list, const std::string &name) {
    for (const auto &entry : list)
      if (entry == name) return true;
    return false;
  };
  ParsedArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      if (listed(flags, name)) {
        parsed.options.emplace_back(name, "");
      } else if (listed(valued, name)) {
        if (i + 1 >= args.size()) {
          error("option --" + name + " needs a value");
          return std::nullopt;
        }
        parsed.options.emplace_back(name, args[++i]);
      } else {
        error("unknown option " + arg);
        return std::nullopt;
      }
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

std::optional<int64_t> parse_int(const std::string &option, const std::string &text) {
  errno = 0;
  char *end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0') {
    error("--" + option + " wants an integer, not '" + text + "'");
    return std::nullopt;
  }
  return value;
}

Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), enabled_(isatty(STDERR_FILENO) && total > 0) {}

void Progress::update(int64_t done) {
  if (!enabled_) return;
  int percent = static_cast<int>(done * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  std::fprintf(stderr, "\r%s %3d%% (%lld/%lld)", label_.c_str(), percent,
               static_cast<long long>(done), static_cast<long long>(total_));
  std::fflush(stderr);
}

Progress::~Progress() {
  if (enabled_ && last_percent_ >= 0) std::fprintf(stderr, "\n");
}

}  // namespace quorix::cli
