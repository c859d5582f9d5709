// What every subcommand gets from the entry point: its options parsed, its
// operands counted, --help answered from its declaration, and standard output
// set aside when the output is "-".
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli_util.h"
#include "command.h"
#include "system_calls.h"

namespace quorix::cli {
namespace {

// Builds the usage line: operands stand bare because they are required, options go in brackets. An
// option whose value is null is a plain switch, so only its name shows; one named x with value N
// shows as [--x N].
std::string synopsis(const Command &command) {
  std::string text = std::string("quorix ") + command.name;
  for (const char *operand : command.operands) text += std::string(" ") + operand;
  for (const Option &option : command.options) {
    text += std::string(" [--") + option.name;
    if (option.value) text += std::string(" ") + option.value;
    text += "]";
  }
  return text;
}

// Text indented by `indent`, each line of it (the author wraps).
void print_indented(FILE *out, const char *indent, const std::string &text) {
  for (size_t at = 0; at < text.size();) {
    // The last line may lack a newline: find then gives npos and min cuts it to the text's end.
    // For "a\n\nb" the passes start at 0, 2 and 3, and the empty middle line prints without the
    // indent.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::fprintf(out, "%s%s\n", end > at ? indent : "", text.substr(at, end - at).c_str());
    at = end + 1;
  }
}

void print_command_help(const Command &command) {
  std::printf("usage: %s\n\n", synopsis(command).c_str());
  print_indented(stdout, "", command.summary);
  std::printf("\noptions:\n");
  for (const Option &option : command.options) {
    std::string left = std::string("--") + option.name;
    if (option.value) left += std::string(" ") + option.value;
    std::printf("  %s\n", left.c_str());
    print_indented(stdout, "      ", option.help);
  }
  std::printf("  -h, --help\n      this text\n");
  // Details may be null or empty; the separating blank line is then left out too.
  if (command.details && *command.details) {
    std::printf("\n");
    print_indented(stdout, "", command.details);
  }
}

std::string operand_list(const Command &command) {
  std::string text;
  for (size_t i = 0; i < command.operands.size(); ++i) {
    // Two operands read "IN and OUT"; with three, a comma follows the first and "and" comes before
    // the last.
    if (i > 0) text += i + 1 == command.operands.size() ? " and " : ", ";
    text += command.operands[i];
  }
  return text;
}

}  // namespace

// The pointer leads into the vector behind commands(), so it holds only until another command is
// registered there.
const Command *find_command(const std::string &name) {
  for (const Command &command : commands())
    if (name == command.name) return &command;
  return nullptr;
}

int run_command_line(const Command &command, const Args &args) {
  // Help is answered before parsing and counting, so it works without operands or beside a bad
  // option.
  if (asks_for_help(args)) {
    print_command_help(command);
    return kExitOk;
  }
  const std::optional<ParsedArgs> parsed = parse_args(args, command.options);
  if (!parsed) {
    error(std::string("(quorix ") + command.name + " --help lists the options)");
    return kExitUsage;
  }
  // The count must match exactly, which lets a subcommand index its positional arguments without
  // checking them again.
  if (parsed->positional.size() != command.operands.size()) {
    if (command.operands.empty())
      error(std::string(command.name) + " takes no operands (quorix " + command.name + " --help)");
    else
      error(std::string(command.name) + " wants " + operand_list(command) + " (quorix " +
            command.name + " --help)");
    return kExitUsage;
  }
  const int out = command.output_operand;
  // The index is in range because the count was just checked against the declared operands.
  // Standard output is taken only for "-", and before run, so nothing the subcommand prints can
  // land in the file.
  if (out >= 0 && parsed->positional[static_cast<size_t>(out)] == "-" && !take_standard_output()) {
    error("cannot write to standard output");
    return kExitFailure;
  }
  return command.run(*parsed);
}

}  // namespace quorix::cli
