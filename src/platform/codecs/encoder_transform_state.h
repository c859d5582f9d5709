// What the encoder transforms (synchronous and asynchronous) share: media type
// negotiation, the codec settings of ICodecAPI, the stream descriptions, and
// the encoder made once both types are set. Not thread-safe: the transforms
// hold their state lock around it. The encoder has a codec lock of its own
// (lock_hierarchy.h), which the state takes, below its own, for the short
// uses of the encoder it makes.
#pragma once

#include <memory>

#include "common/com_ref.h"
#include "platform/codecs/av_video_encoder.h"
#include "platform/codecs/guarded_codec.h"
#include "platform/mf.h"

namespace platform::codecs {

class EncoderTransformState {
 public:
  explicit EncoderTransformState(VideoCodec codec) : codec_(codec) {}

  VideoCodec codec() const { return codec_; }

  // The output type comes first (it carries size, rate, bitrate and profile);
  // setting it again forgets the input type.
  HRESULT set_output_type(IMFMediaType *type, bool test_only);
  // NV12 of the output's size and rate; MF_MT_DEFAULT_STRIDE may give a row
  // pitch of at least the even width.
  HRESULT set_input_type(IMFMediaType *type, bool test_only);
  // The output type with MF_MT_MPEG_SEQUENCE_HEADER once the encoder knows it.
  HRESULT output_current_type(IMFMediaType **type);
  HRESULT input_current_type(IMFMediaType **type) const;
  HRESULT output_available_type(DWORD index, IMFMediaType **type);
  HRESULT input_available_type(DWORD index, IMFMediaType **type) const;
  void input_stream_info(MFT_INPUT_STREAM_INFO *info) const;
  void output_stream_info(MFT_OUTPUT_STREAM_INFO *info) const;

  // Null until both types are set.
  const SharedCodec<AvVideoEncoder> &encoder() const { return encoder_; }
  int width() const { return settings_.width; }
  int height() const { return settings_.height; }
  // Row pitch of NV12 memory input.
  int stride() const { return stride_; }

  // ICodecAPI: low-latency mode, B-frame count, mean bit rate. They apply to
  // the next stream the encoder starts.
  static bool codec_api_supported(const GUID &api);
  HRESULT get_codec_value(const GUID &api, VARIANT *value) const;
  HRESULT get_codec_default(const GUID &api, VARIANT *value) const;
  HRESULT set_codec_value(const GUID &api, const VARIANT &value);
  void set_codec_defaults();

 private:
  void apply_codec_settings();
  // Whether frames given to the encoder have not all come out yet.
  bool encoder_holds_frames() const;

  VideoCodec codec_;
  VideoEncoderSettings settings_;  // size, rate, bitrate and profile of the output type
  ComRef<IMFMediaType> output_type_;
  ComRef<IMFMediaType> input_type_;
  int stride_ = 0;
  SharedCodec<AvVideoEncoder> encoder_;
  bool low_latency_ = false;
  UINT32 b_frames_ = 0;
  UINT32 mean_bitrate_ = 0;  // 0: the output type's
};

}  // namespace platform::codecs
