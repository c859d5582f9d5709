// Subcommands register themselves here, each from its own source file, so the
// tool's entry point never needs to know the families. The entry point reads
// every subcommand's options the same way, answers --help from what the
// subcommand declares, and hands it the parsed arguments.
#pragma once

#include <string>
#include <vector>

#include "cli_options.h"

namespace quorix::cli {

struct Command {
  const char *name;
  std::vector<const char *> operands;  // the positional arguments, in order ("IN", "OUT.wav")
  const char *summary;                 // one line in the list of subcommands
  std::vector<Option> options;
  // --help's text after the options: what is read and written, what the
  // summary says. Lines are wrapped by the author.
  const char *details;
  int (*run)(const ParsedArgs &args);
  // The operand that names the output file, or -1. When it is "-", standard
  // output carries the file and what the subcommand prints goes to standard
  // error.
  int output_operand = -1;
};

// What a demo step gets: a scratch directory of its own and the committed samples.
struct DemoContext {
  std::string scratch_dir;
  std::string samples_dir;
};

// One family's part of `quorix demo`: prints its report lines, returns 0 on success.
struct DemoStep {
  int order;  // steps run in ascending order
  const char *name;
  int (*run)(const DemoContext &context);
};

std::vector<Command> &commands();
std::vector<DemoStep> &demo_steps();

// The subcommand named `name`, or nullptr.
const Command *find_command(const std::string &name);

// Parses `args` for `command` and runs it as the command line would (the
// operand count checked, --help answered): for demo steps that drive a
// subcommand.
int run_command_line(const Command &command, const Args &args);

struct Registrar {
  explicit Registrar(const Command &command) { commands().push_back(command); }
  explicit Registrar(const DemoStep &step) { demo_steps().push_back(step); }
};

// Exit codes of every subcommand.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

}  // namespace quorix::cli
