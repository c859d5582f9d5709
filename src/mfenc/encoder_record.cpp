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

void ImportEntry::release() noexcept {
  keyed_mutex.reset();
  input_view.reset();
  opened.reset();
  source.reset();
}

void ImportCache::release() noexcept {
  for (ImportEntry &entry : entries) entry.release();
}

void VideoProcessing::release() noexcept {
  processor.reset();
  enumerator.reset();
  video_context.reset();
  video_device.reset();
  immediate_context.reset();
}

void GpuInput::release() noexcept {
  import_cache.release();
  last_submitted_texture.reset();
  staging_ring.release_completion_query();
  staging_ring.release_slots();
  video_processing.release();
}

}  // namespace quorix::mfenc
