// What a decoder's output type says about its pictures: the size of the
// surfaces they come in (aligned upward as hardware decoders align them) and
// the display area inside them (the stream's cropping window), published as
// MF_MT_FRAME_SIZE and MF_MT_MINIMUM_DISPLAY_APERTURE of an NV12 type.
#pragma once

#include <optional>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace platform::codecs {

// Surfaces are whole macroblocks: 1920x1080 decodes into 1920x1088.
inline constexpr int kSurfaceAlignment = 16;
inline constexpr int kMaxPictureSide = 16384;

struct DisplayArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const DisplayArea &, const DisplayArea &) = default;
};

// A decoded picture's layout: its coded size and where its display area lies.
struct PictureFormat {
  int coded_width = 0;
  int coded_height = 0;
  DisplayArea display;
};

// The output format: surface size and display area.
struct SurfaceFormat {
  int width = 0;
  int height = 0;
  DisplayArea display;
  friend bool operator==(const SurfaceFormat &, const SurfaceFormat &) = default;
};

// Surfaces for pictures of `picture`'s layout. Nothing for sizes no surface
// can hold.
std::optional<SurfaceFormat> surface_format_of(const PictureFormat &picture);

// The format an input type announces through MF_MT_FRAME_SIZE (the whole
// frame on display), or nothing when it has no frame size.
std::optional<SurfaceFormat> surface_format_of_input(IMFMediaType *input_type);

// A new NV12 output type for the format.
HRESULT make_nv12_output_type(const SurfaceFormat &format, IMFMediaType **type);

// Bytes of one surface's NV12 pixels packed with the surface width as pitch.
DWORD nv12_surface_bytes(const SurfaceFormat &format);

}  // namespace platform::codecs
