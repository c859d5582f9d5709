// Drives the built-in encoder transforms through the platform API the way a
// Media Foundation client does: enumerate, activate, set types, stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/com_ref.h"
#include "platform/codecs/annexb.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace quorix::test {

using platform::codecs::VideoCodec;

struct ActivatedTransform {
  ComRef<IMFTransform> transform;
  std::string name;
  bool async = false;
};

// The first transform MFTEnumEx lists for the codec with these flags.
ActivatedTransform activate_encoder(VideoCodec codec, UINT32 flags);
ActivatedTransform activate_decoder(VideoCodec codec, UINT32 flags);
inline constexpr UINT32 kHardwareFlags =
    MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kSoftwareFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT |
                                         MFT_ENUM_FLAG_TRANSCODE_ONLY | MFT_ENUM_FLAG_SORTANDFILTER;

struct StreamFormat {
  VideoCodec codec = VideoCodec::kH264;
  int width = 96;
  int height = 64;
  UINT32 fps_num = 30;
  UINT32 fps_den = 1;
  UINT32 bitrate = 4000000;
  UINT32 profile = 77;
};

ComRef<IMFMediaType> make_output_type(const StreamFormat &format);
// NV12 input; `stride` 0 leaves MF_MT_DEFAULT_STRIDE out.
ComRef<IMFMediaType> make_input_type(const StreamFormat &format, int stride);
// Output type, input type (stride width + 1 for odd widths), and the codec
// settings a low-latency client gives. Fails the test on error.
void configure(IMFTransform *transform, const StreamFormat &format, bool low_latency = true,
               UINT32 b_frames = 0);

// A sample with one memory buffer holding a synthetic NV12 frame of the
// format's size (stride: the even width).
ComRef<IMFSample> make_nv12_sample(const StreamFormat &format, int frame, LONGLONG time,
                                   LONGLONG duration);
// A sample whose buffer is a DXGI surface buffer of a new NV12 texture on `device`
// (even sizes only).
ComRef<IMFSample> make_texture_sample(ID3D11Device *device, const StreamFormat &format, int frame,
                                      LONGLONG time, LONGLONG duration);

struct OutputPacket {
  std::vector<uint8_t> data;
  LONGLONG time = -1;
  LONGLONG duration = -1;
  bool clean_point = false;
};

// One ProcessOutput; false on MF_E_TRANSFORM_NEED_MORE_INPUT, test failure on errors.
bool take_output(IMFTransform *transform, OutputPacket &packet);

// The transform's next event, waiting for it (null after a minute: a hang guard).
ComRef<IMFMediaEvent> wait_event(IMFTransform *transform);
MediaEventType type_of(IMFMediaEvent *event);

std::vector<uint8_t> concatenated(const std::vector<OutputPacket> &packets);
std::vector<uint8_t> sequence_header_of(IMFTransform *transform);

// A device of the emulated adapter bound to `transform` through a DXGI
// device manager (MFT_MESSAGE_SET_D3D_MANAGER).
struct BoundDevice {
  ComRef<ID3D11Device> device;
  ComRef<IMFDXGIDeviceManager> manager;
};
BoundDevice bind_new_device(IMFTransform *transform);
ComRef<ID3D11Device> new_device();

}  // namespace quorix::test
