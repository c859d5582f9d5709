// Subcommands register themselves here, each from its own source file, so the
// tool's entry point never needs to know the families.
#pragma once

#include <string>
#include <vector>

namespace quorix::cli {

using Args = std::vector<std::string>;

struct Command {
  const char *name;
  const char *usage;    // argument synopsis, shown in the usage text
  const char *summary;  // one line
  int (*run)(const Args &args);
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

struct Registrar {
  explicit Registrar(const Command &command) { commands().push_back(command); }
  explicit Registrar(const DemoStep &step) { demo_steps().push_back(step); }
};

// Exit codes of every subcommand.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

}  // namespace quorix::cli
