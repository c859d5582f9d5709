// The few system calls the tool makes that Linux and Windows spell
// differently.
#pragma once

#include <cstdio>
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

// Opens a new file for writing (binary), failing with errno EEXIST when the
// name is taken; nullptr with errno set on failure.
FILE *create_new_file(const std::string &path);

// Standard output as a binary stream for a file's bytes. From the first call
// on, what the tool prints for the user goes to standard error instead, so
// that reports never mix with the data; every call returns the same stream.
// nullptr with errno set on failure.
FILE *take_standard_output();

// Standard input as a binary stream.
FILE *binary_standard_input();

}  // namespace quorix::cli
