// Media events and the event queue of asynchronous transforms.
#include "platform/emu/attribute_store.h"
#include "platform/emu/com_object.h"
#include "platform/emu/transform_base.h"

namespace platform::emu {
namespace {

class MediaEvent final : public WithAttributes<ComObject<IMFMediaEvent>> {
 public:
  MediaEvent(MediaEventType type, const GUID &extended_type, HRESULT status)
      : type_(type), extended_type_(extended_type), status_(status) {}

  HRESULT STDMETHODCALLTYPE GetType(MediaEventType *type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtendedType(GUID *extended_type) override {
    if (!extended_type) return E_POINTER;
    *extended_type = extended_type_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStatus(HRESULT *status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }

 private:
  const MediaEventType type_;
  const GUID extended_type_;
  const HRESULT status_;
};

}  // namespace

HRESULT create_media_event(MediaEventType type, REFGUID extended_type, HRESULT status,
                           IMFMediaEvent **event) {
  if (!event) return E_POINTER;
  ComRef<MediaEvent> made = make_com<MediaEvent>(type, extended_type, status);
  if (!made) return E_OUTOFMEMORY;
  *event = made.detach();
  return S_OK;
}

EventQueue::~EventQueue() {
  Shutdown();
}

HRESULT EventQueue::GetEvent(DWORD flags, IMFMediaEvent **event) {
  if (!event) return E_POINTER;
  *event = nullptr;
  std::unique_lock lock(mutex_);
  if (!(flags & MF_EVENT_FLAG_NO_WAIT)) {
    arrived_.wait(lock, [&] { return shut_down_ || !events_.empty(); });
  }
  if (shut_down_) return MF_E_SHUTDOWN;
  if (events_.empty()) return MF_E_NO_EVENTS_AVAILABLE;
  *event = events_.front().detach();
  events_.pop_front();
  return S_OK;
}

HRESULT EventQueue::QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                               const PROPVARIANT *) {
  ComRef<IMFMediaEvent> event;
  HRESULT hr = create_media_event(type, extended_type, status, event.put());
  if (FAILED(hr)) return hr;
  return QueueEventObject(event.get());
}

HRESULT EventQueue::QueueEventObject(IMFMediaEvent *event) {
  if (!event) return E_POINTER;
  try {
    std::lock_guard lock(mutex_);
    if (shut_down_) return MF_E_SHUTDOWN;
    events_.push_back(ComRef<IMFMediaEvent>::retain(event));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  arrived_.notify_all();
  return S_OK;
}

void EventQueue::Shutdown() {
  std::deque<ComRef<IMFMediaEvent>> dropped;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    dropped.swap(events_);
  }
  arrived_.notify_all();
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

}  // namespace platform::emu
