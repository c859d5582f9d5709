/*
 * Each ProcessInput decodes one sample and queues the resulting pictures in pictures_; each
 * successful ProcessOutput turns the front one into a new sample, backed by a D3D11 texture when a
 * device is bound and by system memory otherwise. with_decoder gives decoder_ to one call at a
 * time, marked by decoding_ rather than by a held lock. state_mutex_ guards the queue, the mark
 * and the bound device. types_mutex_ guards the media types and is taken first where both are
 * needed.
 */
#include "platform/codecs/sync_video_decoder.h"

#include "platform/codecs/sample_timing.h"
#include "platform/codecs/surface_pool.h"

namespace platform::codecs {

SyncVideoDecoder::SyncVideoDecoder(VideoCodec codec)
    : VideoDecoderTransform(codec), decoder_(codec, kDecoderThreads) {
  // This attribute tells the client that it may send MFT_MESSAGE_SET_D3D_MANAGER.
  if (IMFAttributes *store = attributes()) store->SetUINT32(MF_SA_D3D11_AWARE, 1);
}

// Returns false without running `work` when another call has the decoder. `work` fills a local
// queue with no lock held, so its pictures become visible together once it ends.
template <typename Work>
bool SyncVideoDecoder::with_decoder(Work &&work) {
  std::deque<DecodedPicture> decoded;
  {
    std::lock_guard lock(state_mutex_);
    if (decoding_) return false;
    decoding_ = true;
  }
  try {
    work(decoded);
  } catch (...) {
    // Without this reset every later call would be refused as busy. Pictures decoded before the
    // exception are dropped with the local queue.
    std::lock_guard lock(state_mutex_);
    decoding_ = false;
    throw;
  }
  std::lock_guard lock(state_mutex_);
  // The mark is cleared and the pictures are queued under one lock, so GetInputStatus cannot see
  // an idle decoder with the new pictures still absent.
  decoding_ = false;
  for (DecodedPicture &picture : decoded) pictures_.push_back(std::move(picture));
  return true;
}

HRESULT SyncVideoDecoder::GetInputStatus(DWORD stream, DWORD *flags) {
  if (!flags) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(state_mutex_);
  *flags = pictures_.empty() && !decoding_ ? DWORD{MFT_INPUT_STATUS_ACCEPT_DATA} : DWORD{0};
  return S_OK;
}

HRESULT SyncVideoDecoder::GetOutputStatus(DWORD *flags) {
  if (!flags) return E_POINTER;
  std::lock_guard lock(state_mutex_);
  *flags = pictures_.empty() ? DWORD{0} : DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY};
  return S_OK;
}

HRESULT SyncVideoDecoder::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  return guarded([&]() -> HRESULT {
    switch (message) {
      case MFT_MESSAGE_SET_D3D_MANAGER: {
        BoundDevice bound;
        // The device is looked up before the lock is taken, and a failure leaves the earlier
        // binding in place.
        if (HRESULT hr = bound_device_of(param, bound); FAILED(hr)) return hr;
        std::lock_guard lock(state_mutex_);
        bound_ = std::move(bound);
        return S_OK;
      }
      case MFT_MESSAGE_COMMAND_DRAIN:
        // Everything held becomes output now; ProcessOutput hands it out.
        return with_decoder([&](std::deque<DecodedPicture> &out) { decoder_.drain(out); })
                   ? S_OK
                   : MF_E_INVALIDREQUEST;
      case MFT_MESSAGE_COMMAND_FLUSH: {
        if (!with_decoder([&](std::deque<DecodedPicture> &) { decoder_.flush(); }))
          return MF_E_INVALIDREQUEST;
        std::deque<DecodedPicture> dropped;  // freed after the lock
        std::lock_guard lock(state_mutex_);
        dropped.swap(pictures_);
        return S_OK;
      }
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      default:
        return E_NOTIMPL;
    }
  });
}

HRESULT SyncVideoDecoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
    if (!sample) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    {
      std::lock_guard lock(types_mutex_);
      // Only the input type is needed here; the output type is checked in next_output, once a
      // picture's format is known.
      if (!types_.input_type_set()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    }
    {
      // A picture waiting to be taken comes first.
      std::lock_guard lock(state_mutex_);
      if (!pictures_.empty()) return MF_E_NOTACCEPTING;
    }
    ComRef<IMFMediaBuffer> buffer;
    HRESULT hr = sample->ConvertToContiguousBuffer(buffer.put());
    if (FAILED(hr)) return hr;
    BYTE *bytes = nullptr;
    DWORD length = 0;
    hr = buffer->Lock(&bytes, nullptr, &length);
    if (FAILED(hr)) return hr;
    bool opened = true;
    const bool ran = with_decoder([&](std::deque<DecodedPicture> &out) {
      // The decoder reads straight from the locked buffer, so Unlock comes only after the call. A
      // null pointer is passed with length 0.
      opened = decoder_.decode({bytes, bytes ? length : 0}, timing_of(sample), out);
    });
    buffer->Unlock();
    // `opened` means something only if the work ran, so the busy case is answered first.
    if (!ran) return MF_E_NOTACCEPTING;
    return opened ? S_OK : E_FAIL;
  });
}

HRESULT SyncVideoDecoder::next_output(IMFSample **sample) {
  DecodedPicture picture;
  SurfaceFormat format;
  ComRef<ID3D11Device> device;
  {
    std::lock_guard type_lock(types_mutex_);
    std::lock_guard state_lock(state_mutex_);
    std::optional<SurfaceFormat> next;
    // Pictures no surface can hold are dropped.
    while (!pictures_.empty() && !(next = surface_format_of(pictures_.front().format)))
      pictures_.pop_front();
    // Reached with `next` empty when no picture waits or each one was dropped above.
    if (!next) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    // The picture stays queued through a format change. If 1280x720 was offered and a 1920x1080
    // picture comes up, this call offers the new format; a later call finds the offer equal and
    // goes on to the output type check.
    if (!types_.offered() || !(*types_.offered() == *next)) {
      types_.offer(*next);
      return MF_E_TRANSFORM_STREAM_CHANGE;
    }
    // Until the client has chosen the new type, the change stands.
    if (!types_.output_type_set()) return MF_E_TRANSFORM_STREAM_CHANGE;
    picture = std::move(pictures_.front());
    pictures_.pop_front();
    format = *next;
    // Taken under the lock along with the picture, so a device bound during the copying below
    // applies only to later pictures.
    device = bound_.device;
  }
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = device ? make_nv12_texture_buffer(device.get(), format, picture, buffer.put())
                      : make_nv12_memory_buffer(format, picture, buffer.put());
  if (FAILED(hr)) return hr;
  return make_picture_sample(buffer.get(), picture.timing, sample);
}

HRESULT SyncVideoDecoder::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                        DWORD *status) {
  return guarded([&]() -> HRESULT {
    if (!buffers || !status) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    if (buffers[0].pSample) return E_INVALIDARG;  // this transform provides the samples
    *status = 0;
    buffers[0].pEvents = nullptr;
    IMFSample *sample = nullptr;
    const HRESULT hr = next_output(&sample);
    // The format change is reported twice, in the buffer's status and in the return value, and no
    // sample is given.
    if (hr == MF_E_TRANSFORM_STREAM_CHANGE)
      buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
    if (FAILED(hr)) return hr;
    // The sample's reference passes to the caller, who must release it.
    buffers[0].pSample = sample;
    std::lock_guard lock(state_mutex_);
    // Read after the picture was taken: with two pictures waiting, the first call reports
    // INCOMPLETE and the second 0, if none is added between.
    buffers[0].dwStatus = pictures_.empty() ? DWORD{0} : DWORD{MFT_OUTPUT_DATA_BUFFER_INCOMPLETE};
    return S_OK;
  });
}

HRESULT create_sync_video_decoder(VideoCodec codec, IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<SyncVideoDecoder> decoder = emu::make_com<SyncVideoDecoder>(codec);
  if (!decoder) return E_OUTOFMEMORY;
  *transform = decoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
