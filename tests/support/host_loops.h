// The ways hosts drive a shim, for the tests that drive one as hosts do: the
// documented loop (one input, then receive until 0), bursts of several inputs
// between receives, and every input before the drain.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

namespace quorix::test {

enum class HostLoop { kDocumented, kBursts, kAllThenDrain };

inline constexpr HostLoop kHostLoops[] = {HostLoop::kDocumented, HostLoop::kBursts,
                                          HostLoop::kAllThenDrain};

inline std::string loop_name(HostLoop loop) {
  switch (loop) {
    case HostLoop::kDocumented:
      return "Documented";
    case HostLoop::kBursts:
      return "Bursts";
    case HostLoop::kAllThenDrain:
      return "AllThenDrain";
  }
  return "";
}

// How many of `remaining` inputs the host sends as its `burst`-th group
// (counted from 0) before it receives; the bursts come in uneven sizes.
inline size_t burst_size(HostLoop loop, size_t burst, size_t remaining) {
  constexpr size_t kBursts[] = {3, 1, 7, 2, 5};
  switch (loop) {
    case HostLoop::kDocumented:
      return std::min<size_t>(1, remaining);
    case HostLoop::kBursts:
      return std::min(remaining, kBursts[burst % std::size(kBursts)]);
    case HostLoop::kAllThenDrain:
      return remaining;
  }
  return remaining;
}

// Whether the host receives after each group (all but the last loop).
inline bool receives_between(HostLoop loop) {
  return loop != HostLoop::kAllThenDrain;
}

}  // namespace quorix::test
