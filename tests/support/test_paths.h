// Paths the tests reach: the source tree (committed fixtures), the build tree,
// the built shared library and the quorix tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::test {

inline std::string source_path(const std::string &relative) {
  return std::string(QUORIX_SOURCE_DIR) + "/" + relative;
}

// Whole file as bytes; fails the current test (and returns empty) when unreadable.
std::vector<uint8_t> read_file(const std::string &path);

// Writes bytes to a file, replacing it; fails the current test when it cannot.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);

// A fresh private directory under the build tree, removed at process exit.
std::string scratch_dir();

// Runs a shell command, returns its exit status; stdout goes to *output when given.
int run_command(const std::string &command, std::string *output = nullptr);

}  // namespace quorix::test
