// How a demo step shows a figure a newcomer can trust: ours beside the same
// figure from a peer (ffmpeg, ...) that did the same work on the
// same input in the same run, measured the same way, and a pass or a fail
// against it. A step prints one line saying what its comparison means, then
// one line per case.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

// "   <meaning>" (the peer, the pass criterion, what a figure both share
// says), then the heading of the two columns of figures.
void print_comparison_heading(const std::string &meaning, const std::string &peer_name);

struct PeerComparison {
  std::string label;  // the case, "audio 48 kb/s"
  std::string ours;   // our figures as text
  std::string peer;   // the peer's, measured the same way
  bool pass = false;
};

// "   label  ours | peer  pass" (or FAIL); returns whether it passed.
bool print_comparison(const PeerComparison &comparison);

// Whether `ours` falls short of `peer` by no more than `margin`, for a figure
// where more is better (SNR, PSNR).
inline bool within_margin_below(double ours, double peer, double margin) {
  return ours >= peer - margin;
}

// Runs a peer program found on the search path; its standard error passes
// through. Returns its standard output (any bytes), or nullopt after printing
// why when it cannot start or does not exit with 0.
std::optional<std::string> run_peer(const std::vector<std::string> &argv);

}  // namespace quorix::cli
