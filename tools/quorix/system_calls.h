// The few system calls the tool makes that Linux and Windows spell
// differently.
#pragma once

#include <optional>
#include <string>

namespace quorix::cli {

// Sets a variable in this process's environment; false when it cannot.
bool set_environment_variable(const char *name, const char *value);

// Makes a new directory of this process's own under the temporary folder,
// named `stem` and a unique ending; nullopt when none could be made.
std::optional<std::string> make_scratch_directory(const std::string &stem);

}  // namespace quorix::cli
