// The media types of a decoder transform (both kinds): the compressed input
// type, and the NV12 output type of the format the decoder offers. The
// format is known from the input type's frame size, or only once pictures
// come out; a stream change offers a new one and forgets the output type
// set, which the client then sets again (also while input is queued). Not
// thread-safe: the transforms hold their own lock around it.
#pragma once

#include <optional>

#include "common/com_ref.h"
#include "platform/codecs/annexb.h"
#include "platform/codecs/picture_format.h"
#include "platform/mf.h"

namespace platform::codecs {

class DecoderTypes {
 public:
  explicit DecoderTypes(VideoCodec codec) : codec_(codec) {}

  VideoCodec codec() const { return codec_; }

  // The codec's subtype; a frame size, when given, is the first format offered.
  HRESULT set_input_type(IMFMediaType *type, bool test_only);
  HRESULT input_current_type(IMFMediaType **type) const;
  bool input_type_set() const { return input_type_ != nullptr; }
  HRESULT input_available_type(DWORD index, IMFMediaType **type) const;

  // Index 0: NV12 of the offered format; none before a format is known.
  HRESULT output_available_type(DWORD index, IMFMediaType **type) const;
  // NV12 of the offered surface size; null clears the output type.
  HRESULT set_output_type(IMFMediaType *type, bool test_only);
  HRESULT output_current_type(IMFMediaType **type) const;

  // A stream change: `format` is offered from now on and the output type
  // set before is forgotten.
  void offer(const SurfaceFormat &format);
  const std::optional<SurfaceFormat> &offered() const { return offered_; }
  // Whether the client has set an output type for the offered format.
  bool output_type_set() const { return output_type_ != nullptr; }

  void input_stream_info(MFT_INPUT_STREAM_INFO *info) const;
  void output_stream_info(MFT_OUTPUT_STREAM_INFO *info) const;

 private:
  VideoCodec codec_;
  ComRef<IMFMediaType> input_type_;
  ComRef<IMFMediaType> output_type_;
  std::optional<SurfaceFormat> offered_;
};

// The surface format an NV12 output type describes (frame size and minimum
// display aperture, the whole frame without one); nothing when it has no size.
std::optional<SurfaceFormat> surface_format_of_output_type(IMFMediaType *type);

}  // namespace platform::codecs
