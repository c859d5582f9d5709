// Test seam of the asynchronous encoder's worker. Part of the platform's test
// build only.
#pragma once

#if !QUORIX_TEST_SEAMS
#error "test hooks exist only in the test build of the platform (QUORIX_TEST_SEAMS)"
#endif

#include <functional>

namespace platform::codecs::test {

// Runs on the worker of every asynchronous encoder each time it has taken an
// item from its queue, before it encodes it, with no lock held (a test pauses
// the worker there to let another call run first). Empty: nothing runs.
void set_worker_pickup_hook(std::function<void()> hook);

}  // namespace platform::codecs::test
