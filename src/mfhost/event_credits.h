// What the events of an asynchronous transform have announced and not yet
// been acted on: input the transform asked for, output it has ready, and the
// state of a drain.
#pragma once

#include <cstdint>

namespace quorix::mfhost {

struct EventCredits {
  int32_t need_input = 0;       // METransformNeedInput not yet answered with an input
  int32_t have_output = 0;      // METransformHaveOutput not yet answered with an output call
  uint32_t draining = 0;        // a drain was asked for and the stream not restarted since
  uint32_t drain_complete = 0;  // METransformDrainComplete seen (or a drain finished at once)
  uint32_t stream_ended = 0;    // the stream ended with a drain; the next input restarts it
};

}  // namespace quorix::mfhost
