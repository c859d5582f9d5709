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

}  // namespace quorix::mfenc::messages
