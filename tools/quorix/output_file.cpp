/*
 * Opens an output in one of three ways and makes it final on commit. open() picks standard output,
 * a device written in place, or a temporary file beside the target; write() adds to that stream,
 * and commit() flushes, closes and renames as the case needs. The destructor closes a file stream
 * still open and deletes a temporary file that was not committed. Callers write before commit()
 * and not after it, since commit() closes the stream unless it is standard output.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli_util.h"
#include "system_calls.h"

namespace quorix::cli {
namespace fs = std::filesystem;

bool is_standard_stream(const std::string &path) {
  return path == "-";
}

std::string output_label(const std::string &path) {
  return is_standard_stream(path) ? "standard output" : path;
}

bool output_is_an_input(const std::string &command, const std::string &out,
                        const std::vector<std::string> &inputs) {
  if (is_standard_stream(out)) return false;
  for (const std::string &in : inputs) {
    if (is_standard_stream(in)) continue;
    std::error_code unrelated;  // a name that does not exist is no input
    if (fs::equivalent(in, out, unrelated)) {
      error(command + " cannot write its output over its input " + in);
      return true;
    }
  }
  return false;
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string &path) {
  std::unique_ptr<OutputFile> file(new OutputFile());
  file->path_ = path;
  if (is_standard_stream(path)) {
    file->standard_output_ = true;
    file->stream_ = take_standard_output();
    if (!file->stream_) {
      error("cannot write to standard output: " + std::string(std::strerror(errno)));
      return nullptr;
    }
    return file;
  }
  std::error_code failed;
  // Through a link to its target: the link stays and its file is replaced.
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, failed))) {
    const fs::path resolved = fs::canonical(path, failed);
    if (!failed) target = resolved;
  }
  // A name that does not exist yet passes both tests below and goes on to the temporary file.
  const fs::file_status status = fs::status(target, failed);
  if (fs::is_directory(status)) {
    error("cannot write " + path + ": " + std::strerror(EISDIR));
    return nullptr;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A device or a pipe: nothing to rename, nothing to leave behind.
    file->writing_path_ = path;
    file->stream_ = std::fopen(path.c_str(), "wb");
    if (!file->stream_) {
      error("cannot write " + path + ": " + std::strerror(errno));
      return nullptr;
    }
    return file;
  }
  // The temporary file shares the target's folder because a rename cannot cross file systems. A
  // bare "out.mp4" has no parent path, so its first try is "./.out.mp4.part0".
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string stem = "." + target.filename().string() + ".part";
  for (int attempt = 0; attempt < 100 && !file->stream_; ++attempt) {
    file->writing_path_ = (folder / (stem + std::to_string(attempt))).string();
    file->stream_ = create_new_file(file->writing_path_);
    // Only a name already taken is worth another number; other errors end the search.
    if (!file->stream_ && errno != EEXIST) break;
  }
  if (!file->stream_) {
    // Saved first, as the calls that follow may change errno.
    const int saved = errno;
    file->writing_path_.clear();
    error("cannot write " + path + ": " + std::strerror(saved));
    return nullptr;
  }
  // Set only once the temporary file exists: the destructor and commit() take a non-empty
  // final_path_ to mean there is one to remove or rename.
  file->final_path_ = target.string();
  // A file written again keeps its permissions.
  if (fs::is_regular_file(status))
    fs::permissions(file->writing_path_, status.permissions(), fs::perm_options::replace, failed);
  return file;
}

OutputFile::~OutputFile() {
  if (stream_ && !standard_output_) std::fclose(stream_);
  if (!committed_ && !final_path_.empty()) {
    std::error_code ignored;
    fs::remove(writing_path_, ignored);
  }
}

bool OutputFile::fail(int error_number) {
  error("cannot write " + path_ + ": " + std::strerror(error_number));
  return false;
}

bool OutputFile::write(const void *data, size_t size) {
  if (size == 0 || std::fwrite(data, 1, size, stream_) == size) return true;
  return fail(errno);
}

bool OutputFile::commit() {
  // A second call must stop here, since the first has already closed a file's stream.
  if (committed_) return true;
  // Buffered bytes reach the file only now: a full disk shows up here.
  const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // Kept before fclose, which may overwrite errno. A flush error is reported ahead of a close
  // error.
  const int flush_error = errno;
  if (!standard_output_) {
    const bool closed = std::fclose(stream_) == 0;
    // Cleared even when closing failed, so that the destructor does not close the stream twice.
    stream_ = nullptr;
    if (flushed && !closed) return fail(errno);
  }
  if (!flushed) return fail(flush_error);
  if (!final_path_.empty()) {
    std::error_code failed;
    // If this fails, committed_ stays false and the destructor removes the temporary file.
    fs::rename(writing_path_, final_path_, failed);
    if (failed) {
      error("cannot write " + path_ + ": " + failed.message());
      return false;
    }
  }
  committed_ = true;
  return true;
}

}  // namespace quorix::cli
