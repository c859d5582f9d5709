// Where every subcommand writes a file. An output is never half made: a
// regular file is written beside its name under a temporary one and takes
// the name only when commit() succeeds, so a failure (or a crash) leaves
// whatever was there before. "-" is standard output; a device or a pipe
// (/dev/null, a FIFO) is written in place. Inputs are never written: an OUT
// that is the same file as an input (by device and inode, through any link)
// is refused before anything is read.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quorix::cli {

// "-": standard input or output.
bool is_standard_stream(const std::string &path);

// How messages name an output: its path, or "standard output" for "-".
std::string output_label(const std::string &path);

// True (after printing "COMMAND cannot write its output over its input IN")
// when `out` is the same file as one of `inputs`. Names that do not exist yet,
// "-" and sequence patterns never match.
bool output_is_an_input(const std::string &command, const std::string &out,
                        const std::vector<std::string> &inputs);

class OutputFile {
 public:
  // Prepares to write `path`; prints why and returns nullptr when it cannot
  // (a directory, a folder that does not exist, no permission).
  static std::unique_ptr<OutputFile> open(const std::string &path);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Without a successful commit() the temporary file is removed.
  ~OutputFile();

  // The stream to write to.
  FILE *stream() const { return stream_; }
  // The name the bytes go to now (the temporary file, the device), for a
  // library that opens its output by name; empty for standard output. Such a
  // writer closes what it opened before commit().
  const std::string &writing_path() const { return writing_path_; }
  // The name the user gave.
  const std::string &path() const { return path_; }

  // Writes all of `data`; prints why on failure.
  bool write(const void *data, size_t size);
  // Flushes and closes the stream and gives the file its name; prints why
  // and removes the temporary file on failure.
  bool commit();

 private:
  OutputFile() = default;
  bool fail(int error_number);

  std::string path_;          // as given
  std::string final_path_;    // the file renamed over (a link's target); empty: written in place
  std::string writing_path_;  // the temporary file, or the device
  FILE *stream_ = nullptr;
  bool standard_output_ = false;
  bool committed_ = false;
};

}  // namespace quorix::cli
