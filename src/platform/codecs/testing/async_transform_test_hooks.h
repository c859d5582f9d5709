// Test seams of the asynchronous transforms' engine thread. Part of the
// platform's test build only.
#pragma once

#if !QUORIX_TEST_SEAMS
#error "test hooks exist only in the test build of the platform (QUORIX_TEST_SEAMS)"
#endif

#include <functional>

namespace platform::codecs::test {

// Runs on the engine thread of every asynchronous transform each time it has
// taken an item from its queue, before the codec part works on it, with no
// lock held (a test pauses the thread there to let another call run first).
// Empty: nothing runs.
void set_worker_pickup_hook(std::function<void()> hook);

// Runs on the engine thread while a codec part works on an input, after the
// input was read and before the codec runs, holding only the locks of codec
// work (a test pauses there as a long encode would). Empty: nothing runs.
void set_codec_work_hook(std::function<void()> hook);

}  // namespace platform::codecs::test
