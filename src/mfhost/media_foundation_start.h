// Joining the multithreaded apartment and starting Media Foundation: the two
// steps every shim takes before it touches a transform, without any count.
// Counted start-ups are in startup_count.h.
#pragma once

namespace quorix::mfhost {

// CoInitializeEx in the multithreaded apartment. False only when the thread
// already belongs to a single-threaded apartment (RPC_E_CHANGED_MODE); every
// other answer goes on. The apartment is never left again.
bool join_multithreaded_apartment() noexcept;

// MFStartup(MF_VERSION, MFSTARTUP_LITE); true on success.
bool start_media_foundation_lite() noexcept;

// MFShutdown, matching one successful start.
void shut_media_foundation_down() noexcept;

enum class StartOutcome {
  kStarted,
  kSingleThreadedApartment,  // nothing was started
  kStartupFailed,            // the apartment was joined, MFStartup failed
};

// Both steps in order, as a shim handle starts: the apartment, then Media
// Foundation. kStarted is to be matched by one shut_media_foundation_down().
StartOutcome start_media_foundation() noexcept;

}  // namespace quorix::mfhost
