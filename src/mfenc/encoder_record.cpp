#include "mfenc/encoder_record.h"

namespace quorix::mfenc {

void EncoderCore::release_event_generator() noexcept {
  event_generator.reset();
}

void EncoderCore::end_streaming_and_release() noexcept {
  if (mft) mft->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
  mft.reset();
}

void DeviceBinding::release() noexcept {
  device_manager.reset();
  encoder_device.reset();
}

void GpuInput::release() noexcept {
  last_submitted_texture.reset();
}

}  // namespace quorix::mfenc
