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
  std::fprintf(out, "usage: quorix COMMAND [ARGS]\n\ncommands:\n");
  auto sorted = commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command &a, const Command &b) { return std::string(a.name) < b.name; });
  for (const auto &command : sorted)
    std::fprintf(out, "  %s %s\n      %s\n", command.name, command.usage, command.summary);
  std::fprintf(out, "  demo\n      runs every family end to end on sample media and reports\n");
}

int run_demo(const Args &args) {
  if (!args.empty()) {
    error("demo takes no arguments");
    return kExitUsage;
  }
  const std::optional<std::string> scratch = make_scratch_directory("quorix-demo");
  if (!scratch) {
    error("cannot make a scratch directory");
    return kExitFailure;
  }
  DemoContext context{*scratch, std::string(QUORIX_SOURCE_DIR) + "/samples"};
  auto steps = demo_steps();
  std::sort(steps.begin(), steps.end(),
            [](const DemoStep &a, const DemoStep &b) { return a.order < b.order; });
  int failed = 0;
  for (const auto &step : steps) {
    std::printf("== %s\n", step.name);
    std::fflush(stdout);
    if (step.run(context) != 0) {
      std::printf("   FAILED\n");
      ++failed;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(context.scratch_dir, ignored);
  std::printf("demo: %zu steps, %d failed\n", steps.size(), failed);
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace
}  // namespace quorix::cli

int main(int argc, char **argv) {
  using namespace quorix::cli;
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    print_usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  std::string name = argv[1];
  Args args(argv + 2, argv + argc);
  if (name == "demo") return run_demo(args);
  for (const auto &command : commands())
    if (name == command.name) return command.run(args);
  error("unknown command '" + name + "' (try quorix --help)");
  return kExitUsage;
}
