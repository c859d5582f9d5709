// RGB textures of any device converted to NV12 on the encoder device's GPU,
// into a slot of the staging ring, and that slot handed to the encoder.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "mfenc/messages.h"
#include "mfenc/operations.h"
#include "mfenc/texture_switches.h"
#include "mfhost/bounded_poll.h"
#include "mfhost/hresult_text.h"

namespace quorix::mfenc {
namespace {

using mfhost::hresult_bits;

// The conversion's waits: for the producer's keyed mutex, for the GPU.
constexpr DWORD kKeyedMutexWaitMs = 8;
// The whole budget comes first and the spinning part second; the 1 ms lies inside the 33 ms and is
// not added to it.
constexpr mfhost::PollLimits kCompletionWait{std::chrono::milliseconds(33),
                                             std::chrono::milliseconds(1)};
// The longest reason a failed set-up passes on.
constexpr size_t kReasonLength = 127;

// Rounds up to the next even number, because NV12 stores one chroma sample for each 2x2 block of
// pixels: 1079 becomes 1080, and 1080 stays 1080. The sum is made in 64 bits so that adding 1
// cannot overflow.
int32_t even(int32_t n) {
  return static_cast<int32_t>((static_cast<int64_t>(n) + 1) & ~int64_t{1});
}

// The structure consists of bit-fields, so usage and matrix can hold just 0 or 1. The empty braces
// also clear its reserved bits.
D3D11_VIDEO_PROCESSOR_COLOR_SPACE color_space(UINT usage, UINT matrix, UINT nominal_range) {
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE space{};
  space.Usage = usage;
  space.RGB_Range = 0;  // full range, 0 to 255
  space.YCbCr_Matrix = matrix;
  space.YCbCr_xvYCC = 0;
  space.Nominal_Range = nominal_range;
  return space;
}

// The slots of the ring, in order, from the first one still empty; false
// when fewer than two could be made.
bool make_staging_slots(VideoEncoderShim &encoder) {
  ID3D11Device *device = encoder.binding.encoder_device.get();
  const VideoProcessing &vp = encoder.gpu_input.video_processing;
  StagingRing &ring = encoder.gpu_input.staging_ring;
  // The render-target binding is what allows a video processor output view to be made on the
  // texture.
  const CD3D11_TEXTURE2D_DESC desc(DXGI_FORMAT_NV12, static_cast<UINT>(even(encoder.core.width)),
                                   static_cast<UINT>(even(encoder.core.height)), 1, 1,
                                   D3D11_BIND_RENDER_TARGET);
  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC view_desc{};
  view_desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
  view_desc.Texture2D.MipSlice = 0;
  int made = 0;
  for (int slot = 0; slot < StagingRing::kSlots; ++slot) {
    // A slot left from an earlier call counts as made, so a repeated set-up continues where the
    // last one stopped.
    if (ring.texture(slot)) {
      ++made;
      continue;
    }
    ComRef<ID3D11Texture2D> texture;
    const HRESULT hr = device->CreateTexture2D(&desc, nullptr, texture.put());
    if (FAILED(hr) || !texture) {
      // Failure on the first slot leaves no ring at all, so it is recorded with the device's NV12
      // support bits. A failure on a later slot may still leave enough slots.
      if (slot == 0) {
        UINT support = 0;
        if (FAILED(device->CheckFormatSupport(DXGI_FORMAT_NV12, &support))) support = 0;
        encoder.core.import_error.set(messages::kStagingNotCreated, hresult_bits(hr), support);
      }
      break;
    }
    // The view is made before the ring is touched. If it fails, the local reference releases the
    // texture and the slot stays empty, never half filled.
    ComRef<ID3D11VideoProcessorOutputView> view;
    if (FAILED(vp.video_device->CreateVideoProcessorOutputView(texture.get(), vp.enumerator.get(),
                                                               &view_desc, view.put())) ||
        !view)
      break;
    ring.fill(slot, std::move(texture), std::move(view));
    ++made;
  }
  // Slots are filled from 0 without gaps, so two made means that slots 0 and 1 exist, which is
  // what mfenc_ensure_vp tests. If slot 2 fails, the ring goes on with two and the missing one is
  // not tried again while they remain.
  if (made >= 2) return true;
  // Keeps a more exact reason, such as the one recorded for slot 0, from being replaced by the
  // general count.
  if (encoder.core.import_error.length() == 0)
    encoder.core.import_error.set(messages::kTooFewStagingSlots, made);
  return false;
}

// These settings stay with the processor, so they are made once after set-up and each later
// conversion relies on them.
void configure_processor(VideoEncoderShim &encoder) {
  const VideoProcessing &vp = encoder.gpu_input.video_processing;
  ID3D11VideoProcessor *processor = vp.processor.get();
  // The input is full-range RGB.
  const D3D11_VIDEO_PROCESSOR_COLOR_SPACE stream =
      color_space(0, 0, D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255);
  // Matrix 1 selects BT.709, and the luma is written in the 16 to 235 video range.
  const D3D11_VIDEO_PROCESSOR_COLOR_SPACE output =
      color_space(1, 1, D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235);
  // The encoder's own size, not the even size of the staging textures.
  const RECT frame{0, 0, encoder.core.width, encoder.core.height};
  vp.video_context->VideoProcessorSetStreamColorSpace(processor, 0, &stream);
  vp.video_context->VideoProcessorSetOutputColorSpace(processor, &output);
  // The source rectangle has the encoder's size, so a larger texture is cropped to its top-left
  // part, not scaled: a 1280x720 encoder reads just that area of a 1920x1080 texture.
  vp.video_context->VideoProcessorSetStreamSourceRect(processor, 0, TRUE, &frame);
  vp.video_context->VideoProcessorSetStreamDestRect(processor, 0, TRUE, &frame);
  vp.video_context->VideoProcessorSetOutputTargetRect(processor, TRUE, &frame);
}

// Waits for the GPU to pass the conversion: a spin during the first
// millisecond, then yields, for at most 33 ms. Whether it finished is not
// reported: the frame goes to the encoder either way.
void wait_for_completion(ID3D11DeviceContext *context, ID3D11Query *query) {
  // An event query has no Begin; End places the marker behind the conversion already recorded. The
  // flush then submits both, so the GPU can start before the first poll.
  context->End(query);
  context->Flush();
  // S_FALSE means not yet reached. Any other answer, an error included, ends the wait, so a lost
  // device does not use up the budget.
  mfhost::poll_until([&] { return context->GetData(query, nullptr, 0, 0) != S_FALSE; },
                     kCompletionWait);
}

}  // namespace

// Builds the conversion chain step by step, each part needing the ones before it, and returns 0
// when it is ready or -1. Finished parts stay in the encoder, so a call after a failure resumes at
// the missing one. It must succeed before mfenc_blt_to_slot, which uses the video device,
// enumerator and processor without testing them.
int32_t mfenc_ensure_vp(VideoEncoderShim &encoder) noexcept {
  GpuInput &gpu = encoder.gpu_input;
  VideoProcessing &vp = gpu.video_processing;
  StagingRing &ring = gpu.staging_ring;
  if (vp.processor && ring.texture(0) && ring.texture(1)) return 0;
  ID3D11Device *device = encoder.binding.encoder_device.get();
  if (!device) return -1;
  if (!vp.immediate_context) device->GetImmediateContext(vp.immediate_context.put());
  if (!vp.immediate_context) return -1;
  if (!vp.video_device &&
      (FAILED(device->QueryInterface(IID_ID3D11VideoDevice, vp.video_device.put_void())) ||
       !vp.video_device)) {
    vp.video_device.reset();
    return -1;
  }
  if (!vp.video_context &&
      (FAILED(vp.immediate_context.query(IID_ID3D11VideoContext, vp.video_context)) ||
       !vp.video_context)) {
    vp.video_context.reset();
    return -1;
  }
  // Input and output have the same size, so no scaling is asked for. The input and output views
  // are created from this enumerator as well.
  if (!vp.enumerator) {
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputFrameRate = {60, 1};
    content.InputWidth = static_cast<UINT>(encoder.core.width);
    content.InputHeight = static_cast<UINT>(encoder.core.height);
    content.OutputFrameRate = {60, 1};
    content.OutputWidth = static_cast<UINT>(encoder.core.width);
    content.OutputHeight = static_cast<UINT>(encoder.core.height);
    content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_SPEED;
    if (FAILED(vp.video_device->CreateVideoProcessorEnumerator(&content, vp.enumerator.put())) ||
        !vp.enumerator) {
      vp.enumerator.reset();
      return -1;
    }
  }
  if (!vp.processor &&
      (FAILED(vp.video_device->CreateVideoProcessor(vp.enumerator.get(), 0, vp.processor.put())) ||
       !vp.processor)) {
    vp.processor.reset();
    return -1;
  }
  if (!make_staging_slots(encoder)) return -1;
  // The query is optional, so failing to create it does not fail the set-up.
  if (!ring.completion_query) {
    // Without a query every conversion only flushes.
    D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
    if (FAILED(device->CreateQuery(&query, ring.completion_query.put())))
      ring.completion_query.reset();
  }
  // Has to come before the return of 0: once the processor and two slots exist, later calls leave
  // at the top and would never configure it.
  configure_processor(encoder);
  return 0;
}

// Returns the slot written, -1 on failure, or -2 when the ring has no slot to give. The import
// comes first, so after -2 the texture is already cached for the next attempt.
int32_t mfenc_blt_to_slot(VideoEncoderShim &encoder, ID3D11Texture2D *texture) noexcept {
  const int32_t entry_index = mfenc_import_texture(encoder, texture);
  if (entry_index < 0) return -1;
  GpuInput &gpu = encoder.gpu_input;
  const std::optional<int> slot = gpu.staging_ring.choose(gpu.last_submitted_texture.get());
  if (!slot) {
    encoder.core.import_error.set(messages::kAllSlotsHeld, StagingRing::kSlots);
    return -2;
  }
  const ImportEntry &entry = gpu.import_cache.entries[entry_index];
  const VideoProcessing &vp = gpu.video_processing;
  // WAIT_TIMEOUT is a success code: only S_OK means the mutex is ours. Without
  // it the conversion goes on, and nothing is released afterwards.
  const bool keyed =
      entry.keyed_mutex && entry.keyed_mutex->AcquireSync(0, kKeyedMutexWaitMs) == S_OK;

  D3D11_VIDEO_PROCESSOR_STREAM stream{};
  stream.Enable = TRUE;
  stream.pInputSurface = entry.input_view.get();
  const HRESULT hr = vp.video_context->VideoProcessorBlt(
      vp.processor.get(), gpu.staging_ring.output_view(*slot), 0, 1, &stream);
  // Both branches submit the work; the one with the query also waits for the GPU, unless the
  // switch turns that off.
  if (SUCCEEDED(hr)) {
    if (gpu.staging_ring.completion_query && !no_fence_switch.on())
      wait_for_completion(vp.immediate_context.get(), gpu.staging_ring.completion_query.get());
    else
      vp.immediate_context->Flush();
  }
  // Released after the wait or flush, so the producer does not get the texture back before the
  // conversion is submitted, and ahead of the failure return, so an error does not keep the mutex.
  // Key 0 is used both ways, so the producer must use key 0 too.
  if (keyed) entry.keyed_mutex->ReleaseSync(0);
  if (FAILED(hr)) {
    encoder.core.import_error.set(messages::kBltFailed, hresult_bits(hr));
    return -1;
  }
  return *slot;
}

// Runs set-up, conversion and submission in that order. Returns 1 when no slot was free, -1 on
// failure, and otherwise whatever the submission answers.
int32_t send_d3d11_texture(VideoEncoderShim *encoder, ID3D11Texture2D *texture,
                           int64_t timestamp_us, int32_t clean_point) noexcept {
  if (!encoder || !texture || !encoder->binding.encoder_device) return -1;
  mfhost::LastErrorText &error = encoder->core.import_error;
  error.clear();
  if (mfenc_ensure_vp(*encoder) != 0) {
    const char *why = error.length() ? error.text() : messages::kNoReasonRecorded;
    // The reason is copied out first because set() rewrites the very text it comes from. The array
    // is zeroed and one longer than the limit, so a reason of 200 characters is cut to 127 and
    // still ends in a null.
    char reason[kReasonLength + 1] = {};
    std::memcpy(reason, why, std::min(std::strlen(why), kReasonLength));
    const GpuInput &gpu = encoder->gpu_input;
    // The pointers show how far the set-up came: the first null among them marks the part that is
    // missing.
    error.set(messages::kSetUpFailed, reason,
              static_cast<void *>(encoder->binding.encoder_device.get()),
              static_cast<void *>(gpu.video_processing.video_device.get()),
              static_cast<void *>(gpu.video_processing.processor.get()),
              static_cast<void *>(gpu.staging_ring.texture(0)));
    return -1;
  }
  const int32_t slot = mfenc_blt_to_slot(*encoder, texture);
  // Must precede the test for negative values, or a full ring would be reported as a failure.
  if (slot == -2) return 1;
  if (slot < 0) return -1;
  return mfenc_submit_texture(*encoder, encoder->gpu_input.staging_ring.texture(slot), timestamp_us,
                              clean_point);
}

}  // namespace quorix::mfenc
