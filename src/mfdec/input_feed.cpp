// Feeding queued access units to an asynchronous transform against the
// requests it has made (METransformNeedInput), the one rule receive and drain
// both follow on every pass.
//
// A refusal (MF_E_NOTACCEPTING) means the transform wants nothing now: the
// unit stays at the head of the queue for the transform's next request, and
// every request counted so far is forgotten. Any other failure loses the
// unit, with a message. Whether the transform's request still stands after
// such a failure is not documented: the shim behaves as if it did and offers
// the next unit. A transform that asks again instead refuses that offer,
// which costs nothing, while one whose request stands would otherwise wait
// for input that never comes.
//
// After a finished drain the transform asks for nothing until its stream
// starts again, so the shim restarts it before the next unit and marks the
// first unit taken as the first after a discontinuity.
#include "mfdec/decoder_log.h"
#include "mfdec/messages.h"
#include "mfdec/operations.h"
#include "mfhost/hresult_text.h"

namespace quorix::mfdec {
namespace {

// Starts the stream again after a finished drain; requests of the old
// stream are forgotten.
void restart_drained_stream(VideoDecoderShim &decoder) {
  InputRequests &requests = decoder.input_requests;
  if (!requests.stream_ended) return;
  requests = {};
  decoder.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  requests.discontinuity_pending = true;
}

}  // namespace

void feed_queued_units(VideoDecoderShim &decoder) noexcept {
  if (decoder.input_queue.empty()) return;
  restart_drained_stream(decoder);
  InputRequests &requests = decoder.input_requests;
  while (requests.unanswered > 0 && !decoder.input_queue.empty()) {
    IMFSample *unit = decoder.input_queue.front().get();
    // Set on the sample, the mark stays with a unit that is refused.
    if (requests.discontinuity_pending) unit->SetUINT32(MFSampleExtension_Discontinuity, 1);
    const HRESULT hr = decoder.transform->ProcessInput(0, unit, 0);
    if (hr == MF_E_NOTACCEPTING) {
      requests.unanswered = 0;
      return;
    }
    decoder.input_queue.pop_front();
    if (FAILED(hr)) {
      decoder_log.always(messages::kFeedProcessInput, mfhost::hresult_bits(hr));
      continue;
    }
    --requests.unanswered;
    requests.discontinuity_pending = false;
  }
}

}  // namespace quorix::mfdec
