// Every text the encoder leaves in a handle's last-error field, in one place.
// printf formats; HRESULTs are eight upper-case hexadecimal digits.
#pragma once

#include <cinttypes>

namespace quorix::mfenc::messages {

// "NV12 frame is %d B, need %d for %dx%d (stride %d, %d chroma rows)", with the
// sizes worked out in 64 bits so that no frame size overflows.
inline constexpr char kNv12TooSmall[] =
    "NV12 frame is %d B, need %" PRId64 " for %dx%d (stride %" PRId64 ", %" PRId64 " chroma rows)";
inline constexpr char kCreateMemoryBuffer[] = "MFCreateMemoryBuffer=0x%08lX";
inline constexpr char kBufferLock[] = "IMFMediaBuffer::Lock=0x%08lX";
inline constexpr char kCreateSample[] = "MFCreateSample=0x%08lX";
inline constexpr char kNoInputCredit[] =
    "no METransformNeedInput within the wait budget (back-pressure)";
inline constexpr char kNv12NotAccepting[] = "ProcessInput(NV12)=MF_E_NOTACCEPTING (back-pressure)";
inline constexpr char kNv12ProcessInput[] = "ProcessInput(NV12)=0x%08lX";
inline constexpr char kEndlessStreamChange[] =
    "MFT keeps signalling MF_E_TRANSFORM_STREAM_CHANGE after %d output-type renegotiations";
inline constexpr char kNoOutputTypeAccepted[] =
    "MF_E_TRANSFORM_STREAM_CHANGE and the MFT accepted none of its own available output types";

// Texture submission and the shared-handle input.
inline constexpr char kCreateSurfaceBuffer[] = "MFCreateDXGISurfaceBuffer=0x%08lX";
inline constexpr char kTextureNotAccepting[] =
    "ProcessInput(texture)=MF_E_NOTACCEPTING (back-pressure)";
inline constexpr char kTextureProcessInput[] = "ProcessInput(texture)=0x%08lX";
inline constexpr char kNoDevice1[] = "encoder device QueryInterface(ID3D11Device1)=0x%08lX";
inline constexpr char kCaptureHandleNotOpened[] =
    "OpenSharedResource1(capture handle)=0x%08lX -- most likely the handle is on a different "
    "adapter than the encoder device";

// GPU conversion and the staging ring.
inline constexpr char kStagingNotCreated[] =
    "NV12 staging CreateTexture2D=0x%08lX (NV12 support=0x%X) -- the encoder device cannot "
    "allocate an NV12 render target";
inline constexpr char kTooFewStagingSlots[] =
    "only %d NV12 staging slot(s) could be allocated; the texture path needs at least 2";
inline constexpr char kSetUpFailed[] =
    "mfenc_ensure_vp failed: %s (device=%p vdev=%p vp=%p nv12[0]=%p)";
inline constexpr char kNoReasonRecorded[] = "no reason recorded";
inline constexpr char kAllSlotsHeld[] =
    "all %d NV12 staging surfaces are still held by the MFT (back-pressure, drain and retry)";
inline constexpr char kBltFailed[] = "imported OK, but VideoProcessorBlt=0x%08lX";

// The import of host textures.
inline constexpr char kDifferentDevice[] = "texture device=%p encoder device=%p (different)";
inline constexpr char kCreateSharedHandleFailed[] = "; CreateSharedHandle=0x%08lX";
inline constexpr char kOpenSharedResource1Failed[] = "; OpenSharedResource1=0x%08lX";
inline constexpr char kGetSharedHandleFailed[] = "; GetSharedHandle=0x%08lX";
inline constexpr char kOpenSharedResourceFailed[] = "; OpenSharedResource=0x%08lX";
inline constexpr char kInputViewFailed[] =
    "imported OK, but CreateVideoProcessorInputView=0x%08lX (fmt=%u %ux%u misc=0x%X bind=0x%X)";

}  // namespace quorix::mfenc::messages
