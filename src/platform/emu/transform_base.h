// Building blocks for emulated transforms (the real codecs and the test
// fakes): an attribute store, the IMFTransform methods every single-stream
// transform answers the same way, and an event queue for asynchronous ones.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/com_ref.h"
#include "platform/emu/com_object.h"
#include "platform/mf.h"

namespace platform::emu {

// A new media event (IMFMediaEvent with an empty attribute store).
HRESULT create_media_event(MediaEventType type, REFGUID extended_type, HRESULT status,
                           IMFMediaEvent **event);

// The event queue behind IMFMediaEventGenerator: thread-safe, GetEvent blocks
// until an event arrives unless MF_EVENT_FLAG_NO_WAIT is given (then
// MF_E_NO_EVENTS_AVAILABLE when empty); after shutdown every call fails with
// MF_E_SHUTDOWN and blocked readers wake up.
class EventQueue {
 public:
  EventQueue() = default;
  EventQueue(const EventQueue &) = delete;
  EventQueue &operator=(const EventQueue &) = delete;
  ~EventQueue();

  HRESULT GetEvent(DWORD flags, IMFMediaEvent **event);
  HRESULT QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                     const PROPVARIANT *value);
  HRESULT QueueEventObject(IMFMediaEvent *event);
  void Shutdown();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ComRef<IMFMediaEvent>> events_;
  bool shut_down_ = false;
};

// IMFTransform for one input and one output stream with fixed ID 0: stream
// limits and counts of 1, E_NOTIMPL for stream IDs (so callers use 0), for
// stream attributes, adding or deleting streams, output bounds, ProcessEvent
// and the status queries. Derived transforms implement the rest.
template <typename... Extra>
class TransformBase : public ComObject<IMFTransform, Extra...> {
 public:
  HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD *input_minimum, DWORD *input_maximum,
                                            DWORD *output_minimum, DWORD *output_maximum) override {
    if (!input_minimum || !input_maximum || !output_minimum || !output_maximum) return E_POINTER;
    *input_minimum = *input_maximum = *output_minimum = *output_maximum = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD *input_streams, DWORD *output_streams) override {
    if (!input_streams || !output_streams) return E_POINTER;
    *input_streams = *output_streams = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD *, DWORD, DWORD *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes **attributes) override {
    if (!attributes) return E_POINTER;
    if (!attributes_) return E_NOTIMPL;
    *attributes = attributes_.copy();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent *) override { return E_NOTIMPL; }

 protected:
  TransformBase() { MFCreateAttributes(attributes_.put(), 4); }

  // The transform's own attribute store (what GetAttributes hands out).
  IMFAttributes *attributes() const { return attributes_.get(); }

 private:
  ComRef<IMFAttributes> attributes_;
};

// An asynchronous transform: MF_TRANSFORM_ASYNC is 1 in its attribute store
// and it is its own IMFMediaEventGenerator over an EventQueue. Until the
// client sets MF_TRANSFORM_ASYNC_UNLOCK, unlocked() is false: derived
// transforms answer MF_E_TRANSFORM_ASYNC_LOCKED then, as the platform's do.
template <typename... Extra>
class AsyncTransformBase : public TransformBase<IMFMediaEventGenerator, Extra...> {
 public:
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent **event) override {
    return events_.GetEvent(flags, event);
  }
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback *, IUnknown *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult *, IMFMediaEvent **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                                       const PROPVARIANT *value) override {
    return events_.QueueEvent(type, extended_type, status, value);
  }

 protected:
  AsyncTransformBase() {
    if (IMFAttributes *store = this->attributes()) store->SetUINT32(MF_TRANSFORM_ASYNC, 1);
  }
  ~AsyncTransformBase() override { events_.Shutdown(); }

  EventQueue &events() { return events_; }

  bool unlocked() const {
    UINT32 value = 0;
    IMFAttributes *store = this->attributes();
    return store && SUCCEEDED(store->GetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, &value)) && value != 0;
  }

 private:
  EventQueue events_;
};

}  // namespace platform::emu
