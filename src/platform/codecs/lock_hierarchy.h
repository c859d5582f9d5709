// The locks of the platform's transforms and of the emulated objects they use,
// in the one order in which they may be taken: a thread that holds a lock
// takes only locks further down this list. Each lock's declaration names its
// rank here; ThreadSanitizer's lock-order check watches the tests.
//
//  1. Engine part lock (AsyncTransformEngine): one call into the codec part at
//     a time. Held for each process() and drain() on the engine thread, by a
//     flush around the part's flush(), and around output_format_changed() in
//     the ProcessOutput that hands out a format change. The only lock held
//     while a codec works, besides the codec lock below; no streaming call
//     (ProcessInput, ProcessOutput of a sample, stream info, events) takes it.
//  2. Transform state lock: media types, codec settings, stream descriptions
//     (a decoder's type lock). Held briefly; never while a codec works.
//  3. Transform input lock: what ProcessInput checks a sample against (the
//     input layout, the bound device, the current codec), copied by the part
//     at the start of its work; the device-bound encoder's ProcessInput holds
//     it while it copies the client's picture (a decoder's device lock, which
//     also guards its surface pool and is taken briefly by libavcodec's
//     threads asking for a picture's memory; the synchronous decoder's state
//     lock, over the pictures it holds).
//  4. Engine queue lock: work, outputs, input requests, streaming state. The
//     ProcessInput check runs under it and reads only descriptions (a
//     texture's description, a buffer's length), never pixels; the engine
//     calls into the part only after letting it go.
//  5. Codec lock (one per codec object): held for the length of codec work
//     (encode, decode, drain, flush) and around the short uses of the codec
//     from the client's side (opening it, its settings, what it holds).
//  6. Emulated objects' own locks, each a leaf held only for the object's own
//     operation: a texture's memory (two at once through std::lock, for a
//     copy), a surface buffer over a texture's memory, samples, media buffers,
//     attribute stores, event queues, the device manager, the registry, a
//     decoder's picture allocator, a decoder's surface pool (also while the engine thread waits in
//     it for a surface, holding the part lock: the decoder waits only where no client call needs
//     that lock to let a surface go). A texture's memory lock is held while pixels are copied in or
//     out, never across codec work.
//
// A keyed mutex is not one of these locks: a wait for it, across devices and
// processes, is made holding none of them. Inside it (emu/keyed_mutex.cpp)
// its state lock, process-shared and robust, is held for a few instructions
// and never across the wait; under it an acquisition or release takes one
// lock more, this process's list of liveness words (emu/process_liveness.cpp),
// which takes nothing.
#pragma once
