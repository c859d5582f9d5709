// The few system calls the tool makes that Linux and Windows spell
// differently.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

// Sets a variable in this process's environment; false when it cannot.
bool set_environment_variable(const char *name, const char *value);

// Makes a new directory of this process's own under the temporary folder,
// named `stem` and a unique ending; nullopt when none could be made.
std::optional<std::string> make_scratch_directory(const std::string &stem);

// The path of this program's own executable; nullopt when the system does
// not say.
std::optional<std::string> this_program_path();

// Runs a program found on the search path with these arguments, its
// standard error shared with ours, and returns everything it wrote to
// standard output (any bytes). nullopt, with the reason in `why`, when it
// cannot start or does not exit with 0.
std::optional<std::string> run_program(const std::vector<std::string> &argv, std::string &why);

}  // namespace quorix::cli
