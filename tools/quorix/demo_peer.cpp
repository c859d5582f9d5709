/*
 * Prints a demo step's figures beside a peer's in fixed columns and runs the peer program.
 */
#include "demo_peer.h"

#include <cstdio>

#include "cli_util.h"
#include "system_calls.h"

namespace quorix::cli {

void print_comparison_heading(const std::string &meaning, const std::string &peer_name) {
  std::printf("   %s\n", meaning.c_str());
  // The widths 18 and 28 must match those in print_comparison, or the heading no longer stands
  // over its columns.
  std::printf("   %-18s %-28s | %s\n", "", "ours", peer_name.c_str());
}

bool print_comparison(const PeerComparison &comparison) {
  std::printf("   %-18s %-28s | %-28s %s\n", comparison.label.c_str(), comparison.ours.c_str(),
              comparison.peer.c_str(), comparison.pass ? "pass" : "FAIL");
  return comparison.pass;
}

std::optional<std::string> run_peer(const std::vector<std::string> &argv) {
  std::string why;
  auto output = run_program(argv, why);
  // An empty output is still a success; only nullopt means failure.
  if (!output) error("cannot run " + argv.at(0) + ": " + why);
  return output;
}

}  // namespace quorix::cli
