/*
 * Reports errors, reads and writes whole files, and draws a progress line on standard error.
 * read_file sends its failures through error and returns false; write_file hands the work to
 * OutputFile. A Progress redraws one line with a carriage return, and last_percent_ both holds
 * back repeats and tells the destructor whether a line needs ending.
 */
#include "cli_util.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "output_file.h"
#include "system_calls.h"

namespace quorix::cli {

void error(const std::string &message) {
  std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

std::string plural(int64_t count, const std::string &noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool read_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit) {
  // C stdio rather than a stream iterator: a read error (a directory, an I/O
  // fault) comes back as ferror instead of an exception through the iterator.
  const bool standard_input = is_standard_stream(path);
  // Standard input must stay open, so its deleter does nothing. The plus sign turns the lambda
  // into a plain function pointer, which gives both branches one type.
  std::unique_ptr<FILE, int (*)(FILE *)> in(
      standard_input ? binary_standard_input() : std::fopen(path.c_str(), "rb"),
      standard_input ? +[](FILE *) { return 0; } : &std::fclose);
  if (!in) {
    error("cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  bytes.clear();
  uint8_t chunk[1 << 16];
  size_t got;
  // The limit is checked before each read, so nothing beyond it is stored: 100000 takes 65536
  // bytes, then 34464, and stops.
  while (bytes.size() < limit &&
         (got = std::fread(chunk, 1, std::min(sizeof chunk, limit - bytes.size()), in.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart.
  if (std::ferror(in.get())) {
    error("cannot read " + path + ": " + std::strerror(errno));
    bytes.clear();
    return false;
  }
  return true;
}

bool write_file(const std::string &path, const void *data, size_t size) {
  const std::unique_ptr<OutputFile> out = OutputFile::open(path);
  // commit runs only after the write has succeeded.
  return out && out->write(data, size) && out->commit();
}

void discard_output(const std::string &path) {
  // The path itself, not what a link points to: /dev/stdout redirected to a
  // file is a link that must stay.
  std::error_code ignored;
  // A missing path is not a regular file either, so nothing happens for it.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
    std::filesystem::remove(path, ignored);
}

// enabled_ tests the member unit_, which is declared before it, because the parameter has been
// moved from by then.
Progress::Progress(std::string label, int64_t total, std::string unit)
    : label_(std::move(label)),
      total_(total),
      unit_(std::move(unit)),
      enabled_(isatty(STDERR_FILENO) && (total > 0 || (total == 0 && !unit_.empty()))) {}

Progress Progress::seconds(std::string label, int64_t total_samples, int32_t sample_rate) {
  Progress progress(std::move(label), total_samples);
  progress.sample_rate_ = sample_rate;
  // Without a rate there are no seconds to show, so the line stays off.
  progress.enabled_ = progress.enabled_ && sample_rate > 0;
  return progress;
}

Progress::Progress(Progress &&other) noexcept
    : label_(std::move(other.label_)),
      total_(other.total_),
      unit_(std::move(other.unit_)),
      sample_rate_(other.sample_rate_),
      enabled_(other.enabled_),
      last_percent_(other.last_percent_) {
  // The source must not end a line that now belongs to the new object.
  other.enabled_ = false;
}

void Progress::update(int64_t done) {
  if (!enabled_) return;
  if (total_ <= 0) {
    // An unknown total: the count alone, now and then.
    if (done % 10 != 0) return;
    // Marks that something was printed, so the destructor ends the line.
    last_percent_ = 0;
    std::fprintf(stderr, "\r%s %lld %s", label_.c_str(), static_cast<long long>(done),
                 unit_.c_str());
    std::fflush(stderr);
    return;
  }
  // done is capped so that the figure stops at 100; 50 of 200 gives 25.
  int percent = static_cast<int>(std::min(done, total_) * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  if (sample_rate_ > 0)
    std::fprintf(stderr, "\r%s %3d%% (%.1f s of %.1f s)", label_.c_str(), percent,
                 static_cast<double>(done) / sample_rate_,
                 static_cast<double>(total_) / sample_rate_);
  else
    std::fprintf(stderr, "\r%s %3d%% (%lld of %lld%s%s)", label_.c_str(), percent,
                 static_cast<long long>(done), static_cast<long long>(total_),
                 unit_.empty() ? "" : " ", unit_.c_str());
  std::fflush(stderr);
}

Progress::~Progress() {
  if (enabled_ && last_percent_ >= 0) std::fprintf(stderr, "\n");
}

}  // namespace quorix::cli
