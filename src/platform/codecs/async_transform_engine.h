// The machinery of an asynchronous transform, shaped like a hardware codec's:
// a thread of its own works through a queue of input samples and drain
// commands with an AsyncCodecPart; the transform asks for input with
// METransformNeedInput (at most `input_depth` inputs asked for, queued or
// being worked on), announces each output with METransformHaveOutput and the
// end of a drain with METransformDrainComplete. Each input sample is held
// until the part is done with it and let go of before its outputs are
// announced. With an `output_depth`, the thread takes no new work while that
// many outputs are announced and not yet taken, as a hardware codec with a
// fixed set of output buffers: a client that does not take its output finds
// its queued inputs (and their surfaces) held, and no new input asked for. A
// flush drops queued inputs, waiting outputs and the input the thread has
// taken, and returns once the thread has let go of that input.
//
// The transform owns one engine, declared after everything the part uses
// (the engine's thread stops first), and forwards ProcessInput,
// ProcessOutput and the streaming messages to it; media types, the device
// binding and MF_TRANSFORM_ASYNC_UNLOCK stay with the transform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/com_ref.h"
#include "platform/codecs/async_codec_part.h"
#include "platform/emu/transform_base.h"
#include "platform/mf.h"

namespace platform::codecs {

class AsyncTransformEngine {
 public:
  // Starts the thread; the part is not called before the first input or drain.
  // `output_depth` 0: outputs waiting to be taken never hold the work up.
  AsyncTransformEngine(AsyncCodecPart &part, emu::EventQueue &events, int input_depth,
                       int output_depth = 0);
  // Stops the thread once it has finished the work in hand; what is still
  // queued is dropped.
  ~AsyncTransformEngine();
  AsyncTransformEngine(const AsyncTransformEngine &) = delete;
  AsyncTransformEngine &operator=(const AsyncTransformEngine &) = delete;

  // MFT_MESSAGE_NOTIFY_START_OF_STREAM, MFT_MESSAGE_COMMAND_DRAIN and
  // MFT_MESSAGE_COMMAND_FLUSH; E_NOTIMPL for any other message.
  HRESULT process_message(MFT_MESSAGE_TYPE message);
  // ProcessInput once the transform has checked the stream and its types:
  // MF_E_NOTACCEPTING unless an input was asked for and not yet given, then
  // `check` (if any) decides, under the engine's lock so that nothing is
  // queued or dropped between the check and the queueing.
  HRESULT process_input(IMFSample *sample, const std::function<HRESULT()> &check = {});
  // ProcessOutput: one buffer without a sample (the transform provides
  // them); the next output, MF_E_TRANSFORM_STREAM_CHANGE for a format change,
  // or MF_E_TRANSFORM_NEED_MORE_INPUT when none is waiting.
  HRESULT process_output(DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers, DWORD *status);

  // Whether process_input would take an input now: one was asked for and
  // not yet given, the stream runs and no drain is pending.
  bool input_requested() const;
  // Inputs or a drain queued or being worked on.
  bool work_queued() const;
  // Outputs announced and not yet taken.
  bool output_waiting() const;

 private:
  struct Work {
    ComRef<IMFSample> sample;  // an input; null for a drain and once the thread took it
    bool drain = false;
  };

  void run();
  // Runs the part on `work`, taken in `generation`; nothing if a flush came since.
  HRESULT work_on(const Work &work, std::uint64_t generation, AsyncOutputs &produced);
  // Retires the queue's front: queues and announces its outputs, then the
  // error and the end of a drain.
  void finish_locked(bool drain, AsyncOutputs &produced, HRESULT error);
  // Whether the thread may take the queue's front: there is one, and room
  // for its outputs.
  bool work_ready_locked() const;
  // Posts METransformNeedInput until input_depth_ inputs are asked for or queued.
  void request_input_locked();
  size_t queued_inputs_locked() const;
  HRESULT start_of_stream();
  HRESULT drain();
  HRESULT flush();

  AsyncCodecPart &part_;
  emu::EventQueue &events_;
  const int input_depth_;
  const int output_depth_;

  // The part lock (rank 1 of lock_hierarchy.h): one call into the part at a
  // time, the thread's work, a flush or the hearing of a format change.
  std::mutex part_mutex_;

  // The queue lock (rank 4): guards what follows. Never held while the part
  // is called.
  mutable std::mutex queue_mutex_;
  std::condition_variable work_arrived_;
  std::deque<Work> work_;          // front: being worked on, its sample with the thread
  std::deque<AsyncOutput> ready_;  // announced, not yet taken
  int requested_ = 0;              // METransformNeedInput posted, not yet answered
  bool streaming_ = false;         // START_OF_STREAM seen, no drain since
  bool drain_pending_ = false;
  bool restart_after_drain_ = false;  // START_OF_STREAM arrived while draining
  std::uint64_t generation_ = 0;      // a flush drops results of earlier work
  // The thread's own reference to the input it works on; a flush waits for
  // an older generation's to go, so that nothing refers to a flushed sample.
  bool in_flight_ = false;
  std::uint64_t in_flight_generation_ = 0;
  std::condition_variable work_released_;
  bool stopping_ = false;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace platform::codecs
