#include "system_calls.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace quorix::cli {

bool set_environment_variable(const char *name, const char *value) {
#ifdef _WIN32
  return _putenv_s(name, value) == 0;
#else
  return setenv(name, value, 1) == 0;
#endif
}

std::optional<std::string> make_scratch_directory(const std::string &stem) {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
  if (folder.empty()) return std::nullopt;
#ifdef _WIN32
  // No mkdtemp: the process id and a count, until a name is new.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path path =
        folder / (stem + "-" + std::to_string(_getpid()) + "-" + std::to_string(attempt));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) return path.string();
    if (error) return std::nullopt;
  }
  return std::nullopt;
#else
  std::string pattern = (folder / (stem + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
#endif
}

}  // namespace quorix::cli
