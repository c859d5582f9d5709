/*
 * Turns one numbered file name into a run of pictures handed out in order. Opening splits the name
 * around its number, counts the files present in a row, scans the folder for numbers beyond that
 * run, and decodes the first picture. That picture is kept: it is the first one handed out and the
 * size the later ones are held to. The others are read from disk one at a time, as they are asked
 * for.
 */
#include "cmd_encode_video_png_sequence.h"

#include <cstdio>
#include <filesystem>

#include "cli_util.h"

namespace quorix::cli {
namespace {

// More files than any sequence holds: the count stops there.
constexpr int64_t kMaxCounted = 10000000;

// The error-code overload makes a failed lookup count as absent instead of throwing; a folder of
// that name does not count either.
bool exists(const std::string &path) {
  std::error_code failed;
  return std::filesystem::is_regular_file(path, failed);
}

}  // namespace

// Lists the folder instead of trying numbers one by one, so a gap of any width is found. It needs
// the name parts, `first_index_` and `count_` to be set already, and gives the lowest number past
// the run.
std::optional<int64_t> PngSequence::first_after_gap() const {
  // Only a number in the file's own name is looked for in its folder.
  if (suffix_.find('/') != std::string::npos) return std::nullopt;
  const size_t slash = prefix_.rfind('/');
  // The slash stays in the folder part, so a prefix such as /f_ still names the root folder.
  const std::string folder = slash == std::string::npos ? "." : prefix_.substr(0, slash + 1);
  const std::string name_prefix = slash == std::string::npos ? prefix_ : prefix_.substr(slash + 1);
  const int64_t last = first_index_ + count_ - 1;
  std::optional<int64_t> found;
  std::error_code failed;
  // A folder that cannot be listed ends the scan without an error, and whatever was found so far
  // is the answer.
  for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    const std::string name = entry->path().filename().string();
    // The length test demands at least one character for the number and keeps the subtraction
    // below from wrapping: with f_ and .png, the name f_.png is skipped.
    if (name.size() <= name_prefix.size() + suffix_.size() || !name.starts_with(name_prefix) ||
        !name.ends_with(suffix_))
      continue;
    const std::string digits =
        name.substr(name_prefix.size(), name.size() - name_prefix.size() - suffix_.size());
    // Eighteen digits always fit in 64 bits, so `stoll` cannot throw.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    // With %04d, 0007 becomes 7 and is written back as 0007, while 007 fails that round trip and
    // is ignored.
    const int64_t index = std::stoll(digits);
    // The very name the pattern gives that number, past the last one read.
    if (index > last && file(index) == prefix_ + digits + suffix_ && (!found || index < *found))
      found = index;
  }
  return found;
}

bool PngSequence::names_sequence(const std::string &path) {
  return path.find('%') != std::string::npos;
}

// Expects a pattern that holds a %, as `names_sequence` tells. The name parts are set before the
// first call of `file`, which builds every path from them.
std::optional<PngSequence> PngSequence::open(const std::string &pattern) {
  // One conversion: %d, or %0Nd with N from 1 to 9.
  PngSequence sequence;
  const size_t percent = pattern.find('%');
  size_t at = percent + 1;
  if (at < pattern.size() && pattern[at] == '0') {
    ++at;
    // In %04d this takes the 4 and leaves `at` on the d. %0d keeps a width of 0, while %4d and
    // %012d fail the check below.
    if (at < pattern.size() && pattern[at] >= '1' && pattern[at] <= '9')
      sequence.digits_ = pattern[at++] - '0';
  }
  if (at >= pattern.size() || pattern[at] != 'd' || pattern.find('%', at) != std::string::npos) {
    error("a PNG sequence is named with one %d or %0Nd (such as f_%04d.png), not '" + pattern +
          "'");
    return std::nullopt;
  }
  sequence.prefix_ = pattern.substr(0, percent);
  sequence.suffix_ = pattern.substr(at + 1);
  // When neither file 0 nor file 1 exists, the count stays at 0 and opening fails below.
  sequence.first_index_ = exists(sequence.file(0)) ? 0 : 1;
  while (sequence.count_ < kMaxCounted &&
         exists(sequence.file(sequence.first_index_ + sequence.count_)))
    ++sequence.count_;
  if (sequence.count_ == 0) {
    error("no picture " + sequence.file(0) + " or " + sequence.file(1));
    return std::nullopt;
  }
  // A gap would end the sequence early, and the pictures after it would be
  // lost without a word.
  if (const auto after = sequence.first_after_gap()) {
    const int64_t missing = sequence.first_index_ + sequence.count_;
    error(pattern + ": " + sequence.file(missing) + " is missing, yet " + sequence.file(*after) +
          " follows it; the sequence is read from " + sequence.file(sequence.first_index_) +
          " up to its first gap (number the pictures without one)");
    return std::nullopt;
  }
  sequence.next_index_ = sequence.first_index_;
  const std::string first = sequence.file(sequence.first_index_);
  // `read_png` returns the reason for a failure, and an empty string on success.
  if (std::string why = read_png(first, sequence.first_); !why.empty()) {
    error("cannot read " + first + ": " + why);
    return std::nullopt;
  }
  return sequence;
}

std::string PngSequence::file(int64_t index) const {
  char number[32];
  // The width is only a minimum: at 4, 7 gives 0007 and 12345 stays as it is.
  std::snprintf(number, sizeof number, "%0*lld", digits_, static_cast<long long>(index));
  return prefix_ + number + suffix_;
}

// The end is where the next file is absent now, not where `count_` said, so files added or removed
// since opening change the length.
bool PngSequence::next(RgbaImage &image) {
  if (damaged_) return false;
  if (first_pending_) {
    first_pending_ = false;
    ++next_index_;
    // Copied rather than moved, because `first_` still serves the size check and the accessors.
    image = first_;
    return true;
  }
  const std::string path = file(next_index_);
  if (!exists(path)) return false;
  if (std::string why = read_png(path, image); !why.empty()) {
    error("cannot read " + path + ": " + why);
    // Makes the failure final: later calls return false at once, and the caller can tell it from a
    // normal end.
    damaged_ = true;
    return false;
  }
  if (image.width != first_.width || image.height != first_.height) {
    error(path + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
          ", not " + std::to_string(first_.width) + "x" + std::to_string(first_.height) +
          " as the first picture");
    damaged_ = true;
    return false;
  }
  ++next_index_;
  return true;
}

}  // namespace quorix::cli
