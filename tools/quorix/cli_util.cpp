#include "cli_util.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace quorix::cli {

void error(const std::string &message) {
  std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

bool read_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit) {
  // C stdio rather than a stream iterator: a read error (a directory, an I/O
  // fault) comes back as ferror instead of an exception through the iterator.
  std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) {
    error("cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  bytes.clear();
  uint8_t chunk[1 << 16];
  size_t got;
  while (bytes.size() < limit &&
         (got = std::fread(chunk, 1, std::min(sizeof chunk, limit - bytes.size()), in.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(in.get())) {
    error("cannot read " + path + ": " + std::strerror(errno));
    bytes.clear();
    return false;
  }
  return true;
}

bool write_file(const std::string &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error("cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
  // Buffered bytes reach the file only here; a full disk shows up now.
  out.close();
  if (!out) {
    const int saved = errno;
    discard_output(path);
    error("cannot write " + path + ": " + std::strerror(saved));
    return false;
  }
  return true;
}

void discard_output(const std::string &path) {
  // The path itself, not what a link points to: /dev/stdout redirected to a
  // file is a link that must stay.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
    std::filesystem::remove(path, ignored);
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
