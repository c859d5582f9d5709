// The video processor as the encoder's texture path configures it: RGB in,
// NV12 out, compared byte for byte with quorix_rgba_to_i420 (BT.709, limited
// range) of the same picture with U and V interleaved.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "d3d11_helpers.h"
#include "platform/d3d11.h"
#include "platform/emu/testing/test_hooks.h"
#include "quorix_codecs.h"

namespace {

using namespace platform_test;

constexpr BYTE kUntouched = 0xA5;

// The processor objects of one device, set up as the encoder sets them up.
struct Processor {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11VideoDevice> video_device;
  ComRef<ID3D11VideoContext> video_context;
  ComRef<ID3D11VideoProcessorEnumerator> enumerator;
  ComRef<ID3D11VideoProcessor> processor;

  explicit Processor(UINT width, UINT height) {
    device = make_device(&context);
    EXPECT_EQ(device->QueryInterface(IID_ID3D11VideoDevice, video_device.put_void()), S_OK);
    EXPECT_EQ(context->QueryInterface(IID_ID3D11VideoContext, video_context.put_void()), S_OK);
    if (!video_device || !video_context) return;
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputFrameRate = {60, 1};
    content.InputWidth = width;
    content.InputHeight = height;
    content.OutputFrameRate = {60, 1};
    content.OutputWidth = width;
    content.OutputHeight = height;
    content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_SPEED;
    EXPECT_EQ(video_device->CreateVideoProcessorEnumerator(&content, enumerator.put()), S_OK);
    EXPECT_EQ(video_device->CreateVideoProcessor(enumerator.get(), 0, processor.put()), S_OK);
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE full_rgb{};
    full_rgb.Nominal_Range = D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255;
    video_context->VideoProcessorSetStreamColorSpace(processor.get(), 0, &full_rgb);
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE bt709_limited{};
    bt709_limited.Usage = 1;
    bt709_limited.YCbCr_Matrix = 1;
    bt709_limited.Nominal_Range = D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235;
    video_context->VideoProcessorSetOutputColorSpace(processor.get(), &bt709_limited);
  }

  void set_rects(const RECT &source, const RECT &destination, const RECT &target) {
    video_context->VideoProcessorSetStreamSourceRect(processor.get(), 0, TRUE, &source);
    video_context->VideoProcessorSetStreamDestRect(processor.get(), 0, TRUE, &destination);
    video_context->VideoProcessorSetOutputTargetRect(processor.get(), TRUE, &target);
  }

  ComRef<ID3D11VideoProcessorInputView> input_view(ID3D11Texture2D *texture,
                                                   HRESULT expected = S_OK) {
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC desc{};
    desc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    ComRef<ID3D11VideoProcessorInputView> view;
    EXPECT_EQ(
        video_device->CreateVideoProcessorInputView(texture, enumerator.get(), &desc, view.put()),
        expected);
    return view;
  }

  ComRef<ID3D11VideoProcessorOutputView> output_view(ID3D11Texture2D *texture,
                                                     HRESULT expected = S_OK) {
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC desc{};
    desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    ComRef<ID3D11VideoProcessorOutputView> view;
    EXPECT_EQ(
        video_device->CreateVideoProcessorOutputView(texture, enumerator.get(), &desc, view.put()),
        expected);
    return view;
  }

  HRESULT blt(ID3D11VideoProcessorInputView *input, ID3D11VideoProcessorOutputView *output,
              UINT streams = 1) {
    D3D11_VIDEO_PROCESSOR_STREAM stream[2]{};
    stream[0].Enable = stream[1].Enable = TRUE;
    stream[0].pInputSurface = stream[1].pInputSurface = input;
    return video_context->VideoProcessorBlt(processor.get(), output, 0, streams, stream);
  }
};

std::vector<BYTE> random_pixels(UINT width, UINT height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 4);
  for (BYTE &byte : pixels) byte = static_cast<BYTE>(random());
  return pixels;
}

ComRef<ID3D11Texture2D> rgb_texture(ID3D11Device *device, UINT width, UINT height,
                                    DXGI_FORMAT format, const std::vector<BYTE> &pixels) {
  return make_texture(device,
                      texture_desc(width, height, format, D3D11_USAGE_DEFAULT, 0,
                                   D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET),
                      &pixels, width * 4);
}

// An NV12 render target whose every byte is kUntouched.
ComRef<ID3D11Texture2D> nv12_target(ID3D11Device *device, UINT width, UINT height) {
  const std::vector<BYTE> untouched(static_cast<std::size_t>(width) * (height + height / 2),
                                    kUntouched);
  return make_texture(device,
                      texture_desc(width, height, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, 0,
                                   D3D11_BIND_RENDER_TARGET),
                      &untouched, width);
}

struct BltCase {
  UINT input_width, input_height;    // the RGB texture
  LONG source_x, source_y;           // where the converted part starts in it
  UINT width, height;                // the converted part
  UINT output_width, output_height;  // the NV12 texture
  LONG x, y;                         // where the picture goes in it
};

TEST(VideoProcessor, ConvertsAsRgbaToI420InterleavedDoes) {
  const BltCase cases[] = {
      {2, 2, 0, 0, 2, 2, 2, 2, 0, 0},
      {1, 1, 0, 0, 1, 1, 2, 2, 0, 0},
      {3, 3, 0, 0, 3, 3, 4, 4, 0, 0},
      {17, 9, 0, 0, 17, 9, 18, 10, 0, 0},
      {64, 36, 0, 0, 64, 36, 64, 36, 0, 0},
      {1279, 719, 0, 0, 1279, 719, 1280, 720, 0, 0},  // odd frame, even surface
      {40, 30, 5, 3, 21, 13, 48, 32, 6, 10},          // parts of both surfaces
  };
  for (const DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
    for (const BltCase &c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << format);
      Processor p(c.width, c.height);
      ASSERT_TRUE(p.processor);
      const std::vector<BYTE> rgb = random_pixels(c.input_width, c.input_height, c.width);
      ComRef<ID3D11Texture2D> input =
          rgb_texture(p.device.get(), c.input_width, c.input_height, format, rgb);
      ComRef<ID3D11Texture2D> output = nv12_target(p.device.get(), c.output_width, c.output_height);
      const RECT source{c.source_x, c.source_y, c.source_x + static_cast<LONG>(c.width),
                        c.source_y + static_cast<LONG>(c.height)};
      const RECT destination{c.x, c.y, c.x + static_cast<LONG>(c.width),
                             c.y + static_cast<LONG>(c.height)};
      p.set_rects(source, destination, destination);
      ComRef<ID3D11VideoProcessorInputView> in = p.input_view(input.get());
      ComRef<ID3D11VideoProcessorOutputView> out = p.output_view(output.get());
      ASSERT_EQ(p.blt(in.get(), out.get()), S_OK);

      // The library's converter on the same part of the picture.
      const UINT chroma_width = (c.width + 1) / 2, chroma_height = (c.height + 1) / 2;
      std::vector<BYTE> y(c.width * c.height), u(chroma_width * chroma_height),
          v(chroma_width * chroma_height);
      const BYTE *part = rgb.data() + (c.source_y * c.input_width + c.source_x) * 4;
      quorix_rgba_to_i420(part, static_cast<int32_t>(c.input_width * 4),
                          static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), y.data(),
                          u.data(), v.data(), 0, 1, format == DXGI_FORMAT_B8G8R8A8_UNORM);
      std::vector<BYTE> expected(c.output_width * (c.output_height + c.output_height / 2),
                                 kUntouched);
      for (UINT row = 0; row < c.height; ++row) {
        for (UINT column = 0; column < c.width; ++column) {
          expected[(c.y + row) * c.output_width + c.x + column] = y[row * c.width + column];
        }
      }
      BYTE *chroma = expected.data() + c.output_width * c.output_height;
      for (UINT row = 0; row < chroma_height; ++row) {
        for (UINT column = 0; column < chroma_width; ++column) {
          BYTE *pair = chroma + (c.y / 2 + row) * c.output_width + c.x + 2 * column;
          pair[0] = u[row * chroma_width + column];
          pair[1] = v[row * chroma_width + column];
        }
      }
      EXPECT_EQ(read_pixels(output.get()), expected);
    }
  }
}

struct RefusalCase {
  const char *name;
  RECT source, destination, target;
  UINT streams;
  UINT input_rgb_range;
  HRESULT expected;
};

TEST(VideoProcessor, RefusesWhatItDoesNotDoAndLeavesTheOutputAlone) {
  const RECT whole{0, 0, 16, 16};
  const RefusalCase cases[] = {
      {"scaling", whole, {0, 0, 8, 8}, {0, 0, 8, 8}, 1, 0, E_NOTIMPL},
      {"background around the stream", {0, 0, 8, 8}, {0, 0, 8, 8}, whole, 1, 0, E_NOTIMPL},
      {"odd destination origin", {0, 0, 8, 8}, {1, 1, 9, 9}, {1, 1, 9, 9}, 1, 0, E_NOTIMPL},
      {"two streams", whole, whole, whole, 2, 0, E_NOTIMPL},
      {"studio-range RGB", whole, whole, whole, 1, 1, E_NOTIMPL},
      {"source outside the input", {8, 8, 24, 24}, whole, whole, 1, 0, E_INVALIDARG},
      {"empty destination", whole, {4, 4, 4, 4}, whole, 1, 0, E_INVALIDARG},
  };
  for (const RefusalCase &c : cases) {
    Processor p(16, 16);
    ASSERT_TRUE(p.processor);
    ComRef<ID3D11Texture2D> input =
        rgb_texture(p.device.get(), 16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, random_pixels(16, 16, 1));
    ComRef<ID3D11Texture2D> output = nv12_target(p.device.get(), 16, 16);
    p.set_rects(c.source, c.destination, c.target);
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE rgb{};
    rgb.RGB_Range = c.input_rgb_range;
    p.video_context->VideoProcessorSetStreamColorSpace(p.processor.get(), 0, &rgb);
    ComRef<ID3D11VideoProcessorInputView> in = p.input_view(input.get());
    ComRef<ID3D11VideoProcessorOutputView> out = p.output_view(output.get());
    EXPECT_EQ(p.blt(in.get(), out.get(), c.streams), c.expected) << c.name;
    EXPECT_EQ(read_pixels(output.get()), std::vector<BYTE>(16 * 24, kUntouched)) << c.name;
  }
}

TEST(VideoProcessor, ViewsTakeRgbInAndNv12RenderTargetsOut) {
  Processor p(16, 16);
  ASSERT_TRUE(p.processor);
  ID3D11Device *device = p.device.get();
  const std::vector<BYTE> rgb = random_pixels(16, 16, 2);
  ComRef<ID3D11Texture2D> nv12 = nv12_target(device, 16, 16);
  ComRef<ID3D11Texture2D> bgra = rgb_texture(device, 16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, rgb);
  ComRef<ID3D11Texture2D> nv12_not_target =
      make_texture(device, texture_desc(16, 16, DXGI_FORMAT_NV12));
  ComRef<ID3D11Device> other = make_device();
  ComRef<ID3D11Texture2D> foreign =
      rgb_texture(other.get(), 16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, rgb);
  p.input_view(nv12.get(), E_INVALIDARG);
  p.input_view(foreign.get(), E_INVALIDARG);
  p.output_view(bgra.get(), E_INVALIDARG);
  p.output_view(nv12_not_target.get(), E_INVALIDARG);

  UINT support = 0;
  EXPECT_EQ(p.enumerator->CheckVideoProcessorFormat(DXGI_FORMAT_B8G8R8A8_UNORM, &support), S_OK);
  EXPECT_EQ(support, UINT{D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT});
  EXPECT_EQ(p.enumerator->CheckVideoProcessorFormat(DXGI_FORMAT_NV12, &support), S_OK);
  EXPECT_EQ(support, UINT{D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT});

  // A view holds its texture.
  ComRef<ID3D11VideoProcessorOutputView> view = p.output_view(nv12.get());
  ComRef<ID3D11Resource> resource;
  view->GetResource(resource.put());
  EXPECT_EQ(resource.get(), static_cast<ID3D11Resource *>(nv12.get()));
  resource.reset();
  EXPECT_EQ(nv12.release(), 1u);
}

TEST(VideoProcessor, ABltFaultReplacesTheConversion) {
  Processor p(16, 16);
  ASSERT_TRUE(p.processor);
  ComRef<ID3D11Texture2D> input =
      rgb_texture(p.device.get(), 16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, random_pixels(16, 16, 3));
  ComRef<ID3D11Texture2D> output = nv12_target(p.device.get(), 16, 16);
  const RECT whole{0, 0, 16, 16};
  p.set_rects(whole, whole, whole);
  ComRef<ID3D11VideoProcessorInputView> in = p.input_view(input.get());
  ComRef<ID3D11VideoProcessorOutputView> out = p.output_view(output.get());
  platform::emu::test::DeviceFaults faults;
  faults.video_processor_blt = E_OUTOFMEMORY;
  ASSERT_EQ(platform::emu::test::set_device_faults(p.device.get(), faults), S_OK);
  EXPECT_EQ(p.blt(in.get(), out.get()), E_OUTOFMEMORY);
  EXPECT_EQ(read_pixels(output.get()), std::vector<BYTE>(16 * 24, kUntouched));
  ASSERT_EQ(platform::emu::test::set_device_faults(p.device.get(), {}), S_OK);
  EXPECT_EQ(p.blt(in.get(), out.get()), S_OK);
}

}  // namespace
