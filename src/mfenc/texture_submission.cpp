// Textures of the encoder device handed to the encoder as they are: the
// submission every texture path ends in, NV12 textures shared by NT handle,
// and the last texture sent again.
#include "mfenc/event_waits.h"
#include "mfenc/messages.h"
#include "mfenc/operations.h"
#include "mfenc/sample_submission.h"
#include "mfhost/hresult_text.h"
#include "platform/d3d11_1.h"

namespace quorix::mfenc {

using mfhost::hresult_bits;

int32_t mfenc_submit_texture(VideoEncoderShim &encoder, ID3D11Texture2D *texture,
                             int64_t timestamp_us, int32_t clean_point) noexcept {
  EncoderCore &core = encoder.core;
  restart_stream(core);
  // The buffer, and through it the sample, holds the texture for as long as
  // the encoder keeps the sample: that is what tells the staging ring which
  // of its slots are still in use.
  ComRef<IMFMediaBuffer> buffer;
  const HRESULT hr =
      MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture, 0, FALSE, buffer.put());
  if (FAILED(hr) || !buffer) {
    core.import_error.set(messages::kCreateSurfaceBuffer, hresult_bits(hr));
    return -1;
  }
  ComRef<IMF2DBuffer> two_d;
  DWORD length = 0;
  if (SUCCEEDED(buffer.query(IID_IMF2DBuffer, two_d)) && two_d &&
      SUCCEEDED(two_d->GetContiguousLength(&length)) && length != 0)
    buffer->SetCurrentLength(length);
  two_d.reset();

  ComRef<IMFSample> sample = sample_around(core, std::move(buffer));
  if (!sample) return -1;
  const int32_t result =
      submit_sample(core, std::move(sample), timestamp_us, clean_point,
                    {messages::kTextureNotAccepting, messages::kTextureProcessInput});
  if (result != 0) return result;
  ComRef<ID3D11Texture2D> &last = encoder.gpu_input.last_submitted_texture;
  if (last.get() != texture) last = ComRef<ID3D11Texture2D>::retain(texture);
  return 0;
}

int32_t send_d3d11(VideoEncoderShim *encoder, HANDLE shared_handle, int64_t timestamp_us,
                   int32_t clean_point) noexcept {
  if (!encoder || !shared_handle || !encoder->binding.encoder_device) return -1;
  mfhost::LastErrorText &error = encoder->core.import_error;
  error.clear();
  ComRef<ID3D11Device1> device1;
  HRESULT hr = encoder->binding.encoder_device.query(IID_ID3D11Device1, device1);
  if (FAILED(hr) || !device1) {
    error.set(messages::kNoDevice1, hresult_bits(hr));
    return -1;
  }
  // Opened anew at every call: nothing of this path is cached.
  ComRef<ID3D11Texture2D> texture;
  hr = device1->OpenSharedResource1(shared_handle, IID_ID3D11Texture2D, texture.put_void());
  device1.reset();
  if (FAILED(hr) || !texture) {
    error.set(messages::kCaptureHandleNotOpened, hresult_bits(hr));
    return -1;
  }
  return mfenc_submit_texture(*encoder, texture.get(), timestamp_us, clean_point);
}

int32_t repeat_last(VideoEncoderShim *encoder, int64_t timestamp_us, int32_t clean_point) noexcept {
  if (!encoder || !encoder->gpu_input.last_submitted_texture) return -1;
  // Our own reference for the call: the submission may replace the field.
  ComRef<ID3D11Texture2D> last = encoder->gpu_input.last_submitted_texture;
  return mfenc_submit_texture(*encoder, last.get(), timestamp_us, clean_point);
}

}  // namespace quorix::mfenc
