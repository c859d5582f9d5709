// Samples that tell their maker when they go: the way a surface pool learns
// that the last reference to a sample naming one of its surfaces is gone
// (all slices of a texture array share one reference count, so the
// texture's own count cannot tell).
#pragma once

#include <functional>

#include "platform/mf.h"

namespace platform::emu {

// Runs once, on whichever thread releases the sample's last reference, after
// the sample has let go of its buffers. It must not throw.
using SampleReleaseNotice = std::function<void()>;

// MFCreateSample with a release notice. On failure the notice is dropped
// without running.
HRESULT create_sample_with_release_notice(SampleReleaseNotice notice, IMFSample **sample);

}  // namespace platform::emu
