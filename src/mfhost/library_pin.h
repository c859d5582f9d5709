// Keeping the library mapped for the rest of the process, for shims that
// start threads which outlive every handle (the encoder worker): a host that
// unloads the library must not unmap code such a thread still runs.
#pragma once

namespace quorix::mfhost {

// Pins the library's module so that unloading it no longer unmaps it; true
// when the library stays mapped. Pinning twice is harmless. On Linux the
// library is linked -z nodelete and this does nothing.
bool pin_library_in_memory() noexcept;

}  // namespace quorix::mfhost
