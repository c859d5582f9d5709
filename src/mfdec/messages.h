// Every line the video decoder writes to standard error, in one place, byte
// for byte: printf formats with their prefix and newline; HRESULTs are eight
// upper-case hexadecimal digits. The dashes are em dashes (UTF-8).
#pragma once

namespace quorix::mfdec::messages {

// Written whatever the debug switch says.
inline constexpr char kThreadIsSta[] =
    "[mfdec] thread is STA \xE2\x80\x94 MF decode needs MTA (worker thread). create failed.\n";
inline constexpr char kStartupFailed[] = "[mfdec] MFStartup failed\n";
inline constexpr char kCreateDeviceFailed[] = "[mfdec] D3D11CreateDevice failed hr=0x%08lX\n";
inline constexpr char kNoDecoder[] = "[mfdec] no decoder MFT for codec %d\n";
inline constexpr char kSetInputTypeFailed[] = "[mfdec] SetInputType failed hr=0x%08lX\n";
inline constexpr char kFeedProcessInput[] = "[mfdec] ProcessInput hr=0x%08lX\n";
inline constexpr char kSoftwareSample[] =
    "[mfdec] extract: software sample (no IMFDXGIBuffer, hr=0x%08lX) \xE2\x80\x94 DXVA not "
    "engaged\n";
inline constexpr char kCreateCopyFailed[] = "[mfdec] CreateTexture2D(shareable) hr=0x%08lX\n";

// Debug lines, written only while MFDEC_DEBUG is on.
inline constexpr char kCreateStartup[] = "[mfdec] create codec=%d %dx%d: startup ok\n";
inline constexpr char kCreateDevice[] = "[mfdec] create: device ok\n";
inline constexpr char kCreateManager[] = "[mfdec] create: dxgi manager ok\n";
inline constexpr char kCreateTransform[] =
    "[mfdec] create: mft ok (async=%d), binding d3d manager...\n";
inline constexpr char kCreateBound[] = "[mfdec] create: d3d manager bound, setting input type...\n";
inline constexpr char kCreateInputType[] = "[mfdec] create: input type ok\n";
inline constexpr char kCreateOutputType[] = "[mfdec] create: output type %s\n";
inline constexpr char kCreateStreamingDeferred[] =
    "[mfdec] create: streaming notifications deferred\n";
inline constexpr char kCreateReady[] = "[mfdec] create: session ready\n";
inline constexpr char kEnumerated[] = "[mfdec] enum codec=%d hw_only=%d -> %u MFTs\n";
inline constexpr char kActivating[] = "[mfdec] activating MFT %u...\n";
inline constexpr char kActivated[] = "[mfdec] activate %u hr=0x%08lX\n";
inline constexpr char kDisplayArea[] = "[mfdec] output type: coded %dx%d display %dx%d @%d,%d\n";
inline constexpr char kStreamingStarted[] = "[mfdec] streaming notifications sent\n";
inline constexpr char kSendProcessInput[] = "[mfdec] send: ProcessInput hr=0x%08lX\n";
inline constexpr char kStreamChange[] = "[mfdec] drain: STREAM_CHANGE, configure_output=%d\n";
inline constexpr char kProcessOutput[] = "[mfdec] drain: ProcessOutput hr=0x%08lX sample=%p\n";

}  // namespace quorix::mfdec::messages
