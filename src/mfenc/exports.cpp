// The encoder's exports. Each one packs its arguments into a record on its
// own stack (handle or codec first, then the remaining arguments, then any
// output slot) and posts the matching operation to the worker; the value in
// the third argument of mfenc_run_on_worker is what the export returns when
// the worker cannot be used.
#include <cstdlib>

#include "mfenc/operations.h"
#include "mfenc/worker.h"
#include "quorix_codecs.h"

namespace quorix::mfenc {
namespace {

struct CreateCall {
  EncoderSettings settings;
  VideoEncoderShim *result = nullptr;  // the handle travels back here
};
struct HandleCall {
  VideoEncoderShim *encoder;
};
struct CodecCall {
  int32_t codec;
};
struct ListCall {
  int32_t codec;
  char *buffer;
  int32_t capacity;
};
struct NameCall {
  VideoEncoderShim *encoder;
  char *buffer;
  int32_t capacity;
};
struct SendNv12Call {
  VideoEncoderShim *encoder;
  const uint8_t *data;
  int32_t size;
  int64_t timestamp_us;
  int32_t clean_point;
};
struct ReceiveCall {
  VideoEncoderShim *encoder;
  EncoderPacket *packet;
};
struct ExtradataCall {
  VideoEncoderShim *encoder;
  uint8_t *buffer;
  int32_t capacity;
};
struct FaultCall {
  VideoEncoderShim *encoder;
  int32_t mode;
};

template <typename Call>
Call &record_of(void *arg) {
  return *static_cast<Call *>(arg);
}

intptr_t create_body(void *arg) {
  auto &call = record_of<CreateCall>(arg);
  call.result = create_encoder(call.settings);
  return 0;
}
intptr_t destroy_body(void *arg) {
  return destroy_encoder(record_of<HandleCall>(arg).encoder);
}
intptr_t has_mft_body(void *arg) {
  return has_encoder_mft(record_of<CodecCall>(arg).codec);
}
intptr_t list_hw_body(void *arg) {
  auto &call = record_of<ListCall>(arg);
  return list_hardware_encoders(call.codec, call.buffer, call.capacity);
}
intptr_t is_hardware_body(void *arg) {
  return is_hardware(record_of<HandleCall>(arg).encoder);
}
intptr_t get_mft_name_body(void *arg) {
  auto &call = record_of<NameCall>(arg);
  return get_mft_name(call.encoder, call.buffer, call.capacity);
}
intptr_t has_d3d11_body(void *arg) {
  return has_d3d11(record_of<HandleCall>(arg).encoder);
}
intptr_t send_nv12_body(void *arg) {
  auto &call = record_of<SendNv12Call>(arg);
  return send_nv12(call.encoder, call.data, call.size, call.timestamp_us, call.clean_point);
}
intptr_t receive_body(void *arg) {
  auto &call = record_of<ReceiveCall>(arg);
  return receive_packet(call.encoder, call.packet);
}
intptr_t drain_body(void *arg) {
  return start_drain(record_of<HandleCall>(arg).encoder);
}
intptr_t drain_state_body(void *arg) {
  return drain_state(record_of<HandleCall>(arg).encoder);
}
intptr_t get_extradata_body(void *arg) {
  auto &call = record_of<ExtradataCall>(arg);
  return get_extradata(call.encoder, call.buffer, call.capacity);
}
intptr_t set_fault_body(void *arg) {
  auto &call = record_of<FaultCall>(arg);
  return set_fault(call.encoder, call.mode);
}

}  // namespace
}  // namespace quorix::mfenc

using namespace quorix::mfenc;

extern "C" {

QUORIX_API VideoEncoderShim *quorix_shim_mfenc_create(int32_t codec, int32_t width, int32_t height,
                                                      int32_t bitrate, int32_t fps_num,
                                                      int32_t fps_den, int32_t reserved,
                                                      void *device) noexcept {
  CreateCall call{{codec, width, height, bitrate, fps_num, fps_den, reserved,
                   static_cast<ID3D11Device *>(device)}};
  if (mfenc_run_on_worker(create_body, &call, -1) != 0) return nullptr;
  return call.result;
}

QUORIX_API int32_t quorix_shim_mfenc_destroy(VideoEncoderShim *encoder) noexcept {
  HandleCall call{encoder};
  return mfenc_run_on_worker(destroy_body, &call, 0);
}

QUORIX_API int32_t quorix_shim_mfenc_has_mft(int32_t codec) noexcept {
  CodecCall call{codec};
  return mfenc_run_on_worker(has_mft_body, &call, 0);
}

QUORIX_API int32_t quorix_shim_mfenc_list_hw(int32_t codec, char *buffer,
                                             int32_t capacity) noexcept {
  ListCall call{codec, buffer, capacity};
  return mfenc_run_on_worker(list_hw_body, &call, -1);
}

QUORIX_API int32_t quorix_shim_mfenc_is_hardware(VideoEncoderShim *encoder) noexcept {
  HandleCall call{encoder};
  return mfenc_run_on_worker(is_hardware_body, &call, 0);
}

QUORIX_API int32_t quorix_shim_mfenc_get_mft_name(VideoEncoderShim *encoder, char *buffer,
                                                  int32_t capacity) noexcept {
  NameCall call{encoder, buffer, capacity};
  return mfenc_run_on_worker(get_mft_name_body, &call, 0);
}

QUORIX_API int32_t quorix_shim_mfenc_has_d3d11(VideoEncoderShim *encoder) noexcept {
  HandleCall call{encoder};
  return mfenc_run_on_worker(has_d3d11_body, &call, 0);
}

QUORIX_API int32_t quorix_shim_mfenc_send_nv12(VideoEncoderShim *encoder, const uint8_t *data,
                                               int32_t size, int64_t timestamp_us,
                                               int32_t clean_point) noexcept {
  SendNv12Call call{encoder, data, size, timestamp_us, clean_point};
  return mfenc_run_on_worker(send_nv12_body, &call, -1);
}

QUORIX_API int32_t quorix_shim_mfenc_receive(VideoEncoderShim *encoder,
                                             EncoderPacket *packet) noexcept {
  ReceiveCall call{encoder, packet};
  return mfenc_run_on_worker(receive_body, &call, -1);
}

QUORIX_API int32_t quorix_shim_mfenc_drain(VideoEncoderShim *encoder) noexcept {
  HandleCall call{encoder};
  return mfenc_run_on_worker(drain_body, &call, -1);
}

QUORIX_API int32_t quorix_shim_mfenc_drain_state(VideoEncoderShim *encoder) noexcept {
  HandleCall call{encoder};
  return mfenc_run_on_worker(drain_state_body, &call, -1);
}

QUORIX_API int32_t quorix_shim_mfenc_get_extradata(VideoEncoderShim *encoder, uint8_t *buffer,
                                                   int32_t capacity) noexcept {
  ExtradataCall call{encoder, buffer, capacity};
  return mfenc_run_on_worker(get_extradata_body, &call, -1);
}

QUORIX_API int32_t quorix_shim_mfenc_set_fault(VideoEncoderShim *encoder, int32_t mode) noexcept {
  FaultCall call{encoder, mode};
  return mfenc_run_on_worker(set_fault_body, &call, -1);
}

// Runs on the caller's thread: it only releases a heap block.
QUORIX_API void quorix_shim_mfenc_free(void *buffer) noexcept {
  std::free(buffer);
}

// Runs on the caller's thread, without a lock: the host asks after the call
// it wants explained has returned.
QUORIX_API int32_t quorix_shim_mfenc_last_import_error(VideoEncoderShim *encoder, char *buffer,
                                                       int32_t capacity) noexcept {
  return last_import_error(encoder, buffer, capacity);
}

}  // extern "C"
