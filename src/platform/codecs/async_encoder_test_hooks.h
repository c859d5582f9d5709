// Test seam of the asynchronous encoder's worker. Internal: never exported,
// used by tests only.
#pragma once

#include <functional>

namespace platform::codecs::test {

// Runs on the worker of every asynchronous encoder each time it has taken an
// item from its queue, before it encodes it, with no lock held (a test pauses
// the worker there to let another call run first). Empty: nothing runs.
void set_worker_pickup_hook(std::function<void()> hook);

}  // namespace platform::codecs::test
