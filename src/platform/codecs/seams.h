// The points where tests reach into the platform's transforms. The test build
// (QUORIX_TEST_SEAMS=1) defines them in testing/; the shipped library has only
// the inline no-ops below.
#pragma once

namespace platform::codecs::seams {

#if QUORIX_TEST_SEAMS
// Runs on the engine thread of an asynchronous transform each time it has
// taken an item of work, before the codec part works on it, with no lock held.
void async_work_picked_up();
// Runs on the engine thread while a codec part works on an input: after the
// input was read, before the codec runs, holding the part and codec locks
// only (a test stands in for a long encode there).
void async_codec_working();
#else
inline void async_work_picked_up() {}
inline void async_codec_working() {}
#endif

}  // namespace platform::codecs::seams
