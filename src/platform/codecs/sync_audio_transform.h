// What the synchronous audio transforms (the AAC decoder and encoder) share:
// output held for the caller, handed out one unit per ProcessOutput into the
// sample the caller supplies (they leave MFT_OUTPUT_STREAM_PROVIDES_SAMPLES
// clear, as the platform's audio transforms do), MF_E_NOTACCEPTING while
// output waits, and codec work done with no lock held.
//
// Locks (lock_hierarchy.h): state_mutex_ is the transform state lock (rank
// 2). It guards the media types, the held output and the `working_` flag,
// and is never held during codec work nor while a sample or buffer of the
// caller is touched (rank 6 locks are taken under it only to make the media
// types it hands out). Codec work needs no codec lock: the codec belongs to
// the one call that set `working_` under the state lock, which works on it
// holding no lock at all. Every other call that needs the codec meanwhile is
// refused, not made to wait (MF_E_NOTACCEPTING for input, MF_E_INVALIDREQUEST
// for type changes and commands): a synchronous transform's caller uses it
// from one thread at a time.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/codecs/codec_bytes.h"
#include "platform/codecs/encoder_transform.h"
#include "platform/emu/caller_sample.h"
#include "platform/emu/transform_base.h"

namespace platform::codecs {

// One unit of output waiting for the caller, in the format it was made in.
struct HeldOutput {
  CodecBytes bytes;
  emu::SampleTiming timing;
  int sample_rate = 0;
  int channels = 0;
};

class SyncAudioTransform : public emu::TransformBase<> {
 public:
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO *info) override;
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream,
                                                MFT_OUTPUT_STREAM_INFO *info) override;
  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD *flags) override;
  HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *flags) override;
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample *sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override;

 protected:
  // Under the lock: whether both media types are set.
  virtual bool types_ready() const = 0;
  // Under the lock: the cbSize of the output stream (the largest unit).
  virtual DWORD output_unit_size() const = 0;
  // Under the lock: S_OK when the output type describes `unit`; otherwise
  // what ProcessOutput answers instead of handing it out (a decoder that
  // finds a new format signals the stream change here).
  virtual HRESULT check_output_format(const HeldOutput &unit) { return (void)unit, S_OK; }
  // Unlocked, with the codec to itself: the work of one input sample, of a
  // drain, of a flush.
  virtual HRESULT work_on_input(IMFSample *sample, std::vector<HeldOutput> &out) = 0;
  virtual void work_on_drain(std::vector<HeldOutput> &out) = 0;
  virtual void work_on_flush() = 0;
  // Unlocked, with the codec to itself: BEGIN_STREAMING.
  virtual void work_on_begin_streaming() {}

  // The current bytes of an input sample, and its time where it has one.
  static HRESULT read_input(IMFSample *sample, std::vector<uint8_t> &bytes,
                            std::optional<LONGLONG> &time);

  // Under the lock: whether a call holds the codec now (type changes refused).
  bool working() const { return working_; }

  // Runs `work` with the codec to itself, unlocked; MF_E_INVALIDREQUEST (or
  // `busy`) when another call holds it. `work` returns an HRESULT.
  template <typename Work>
  HRESULT with_codec(Work &&work, HRESULT busy = MF_E_INVALIDREQUEST);

  mutable std::mutex state_mutex_;

 private:
  // Clears working_ under the lock when the work ends, however it ends.
  class WorkingTurn;

  std::deque<HeldOutput> held_;
  bool working_ = false;
};

class SyncAudioTransform::WorkingTurn {
 public:
  explicit WorkingTurn(SyncAudioTransform &owner) : owner_(owner) {}
  ~WorkingTurn() {
    std::lock_guard lock(owner_.state_mutex_);
    owner_.working_ = false;
  }
  WorkingTurn(const WorkingTurn &) = delete;
  WorkingTurn &operator=(const WorkingTurn &) = delete;

 private:
  SyncAudioTransform &owner_;
};

template <typename Work>
HRESULT SyncAudioTransform::with_codec(Work &&work, HRESULT busy) {
  {
    std::lock_guard lock(state_mutex_);
    if (working_) return busy;
    working_ = true;
  }
  WorkingTurn turn(*this);
  return work();
}

}  // namespace platform::codecs
