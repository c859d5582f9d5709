// Every text the AAC decoder writes: debug lines on standard error while
// MFAAC_DEBUG is on. The encoder writes nothing.
#pragma once

namespace quorix::mfaac::messages {

inline constexpr char kSetInputType[] = "[mfaac_dec] SetInputType hr=0x%08lX asc_len=%d\n";
inline constexpr char kOutputDone[] = "[mfaac_dec] output done=%d sr=%d ch=%d\n";
inline constexpr char kProcessInput[] = "[mfaac_dec] ProcessInput hr=0x%08lX size=%d\n";
inline constexpr char kProcessOutput[] = "[mfaac_dec] ProcessOutput hr=0x%08lX pSample=%p\n";

}  // namespace quorix::mfaac::messages
