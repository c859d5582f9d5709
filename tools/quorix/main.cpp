// quorix: real work with the codec library from the command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli_util.h"
#include "command.h"
#include "system_calls.h"

namespace quorix::cli {

// Built on the first call, so it can be reached during static initialisation in whatever order the
// translation units start.
std::vector<Command> &commands() {
  static std::vector<Command> list;
  return list;
}

std::vector<DemoStep> &demo_steps() {
  static std::vector<DemoStep> list;
  return list;
}

namespace {

void print_usage(FILE *out) {
  std::fprintf(
      out, "usage: quorix COMMAND [ARGS]   (quorix COMMAND --help: its options)\n\ncommands:\n");
  // Sorting a copy leaves the registered list in its own order.
  auto sorted = commands();
  // The names are C strings, so one side is made a std::string: otherwise < would compare pointers
  // and not text.
  std::sort(sorted.begin(), sorted.end(),
            [](const Command &a, const Command &b) { return std::string(a.name) < b.name; });
  for (const auto &command : sorted) {
    std::string operands;
    for (const char *operand : command.operands) operands += std::string(" ") + operand;
    std::fprintf(out, "  %s%s\n      %s\n", command.name, operands.c_str(), command.summary);
  }
}

int run_demo(const ParsedArgs &) {
  const std::optional<std::string> scratch = make_scratch_directory("quorix-demo");
  if (!scratch) {
    error("cannot make a scratch directory");
    return kExitFailure;
  }
  DemoContext context{*scratch, std::string(QUORIX_SOURCE_DIR) + "/samples"};
  auto steps = demo_steps();
  // std::sort is not stable, so steps that share an order value may run in either order.
  std::sort(steps.begin(), steps.end(),
            [](const DemoStep &a, const DemoStep &b) { return a.order < b.order; });
  int failed = 0;
  for (const auto &step : steps) {
    std::printf("== %s\n", step.name);
    // Flushed before the step runs, so that the heading comes ahead of anything the step writes by
    // another route.
    std::fflush(stdout);
    // A failed step does not end the demo: the rest still run, and the count decides the exit
    // status.
    if (step.run(context) != 0) {
      std::printf("   FAILED\n");
      ++failed;
    }
  }
  // A scratch directory that cannot be removed does not change the result.
  std::error_code ignored;
  std::filesystem::remove_all(context.scratch_dir, ignored);
  std::printf("demo: %zu steps, %d failed\n", steps.size(), failed);
  return failed == 0 ? kExitOk : kExitFailure;
}

const Registrar kDemo(Command{
    "demo",
    {},
    "runs every family end to end on the sample media and reports each figure beside a peer's",
    {},
    "Each step prints its figures beside those of a peer doing the same work in the same run\n"
    "(ffmpeg, its libopus and libswscale) and passes or fails against it; the exit status is\n"
    "non-zero when a step fails. The samples and the scripts that made them are in samples/.",
    run_demo});

}  // namespace
}  // namespace quorix::cli

int main(int argc, char **argv) {
  using namespace quorix::cli;
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
      std::string(argv[1]) == "help") {
    // Help that was asked for goes to standard output and succeeds; a missing command sends the
    // same text to standard error with the usage status.
    print_usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  std::string name = argv[1];
  // At least two entries exist here, so a command without arguments gets an empty list.
  Args args(argv + 2, argv + argc);
  if (const Command *command = find_command(name)) return run_command_line(*command, args);
  error("unknown command '" + name + "' (try quorix --help)");
  return kExitUsage;
}
