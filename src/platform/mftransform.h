// IMFTransform, its messages, stream descriptions and attributes. On Windows
// the SDK provides them; elsewhere these are our declarations with the SDK's
// names and signatures.
#pragma once

#include "platform/mfobjects.h"

#ifdef _WIN32
#include <mftransform.h>
#else

// ---- attributes ------------------------------------------------------------
inline constexpr GUID MFT_FRIENDLY_NAME_Attribute = {
    0x314ffbae, 0x5b41, 0x4c95, {0x9c, 0x19, 0x4e, 0x7d, 0x58, 0x6f, 0xac, 0xe3}};
inline constexpr GUID MF_TRANSFORM_ASYNC = {
    0xf81a699a, 0x649a, 0x497d, {0x8c, 0x73, 0x29, 0xf8, 0xfe, 0xd6, 0xad, 0x7a}};
inline constexpr GUID MF_TRANSFORM_ASYNC_UNLOCK = {
    0xe5666d6b, 0x3422, 0x4eb6, {0xa4, 0x21, 0xda, 0x7d, 0xb1, 0xf8, 0xe2, 0x07}};
inline constexpr GUID MF_TRANSFORM_FLAGS_Attribute = {
    0x9359bb7e, 0x6275, 0x46c4, {0xa0, 0x25, 0x1c, 0x01, 0xe4, 0x5f, 0x1a, 0x86}};
inline constexpr GUID MF_SA_D3D11_AWARE = {
    0x206b4fc8, 0xfcf9, 0x4c51, {0xaf, 0xe3, 0x97, 0x64, 0x36, 0x9e, 0x33, 0xa0}};
inline constexpr IID IID_IMFTransform = {
    0xbf94c121, 0x5b05, 0x4e6f, {0x80, 0x00, 0xba, 0x59, 0x89, 0x61, 0x41, 0x4d}};

// ---- enumerations and structures -------------------------------------------
enum MFT_MESSAGE_TYPE : DWORD {
  MFT_MESSAGE_COMMAND_FLUSH = 0,
  MFT_MESSAGE_COMMAND_DRAIN = 1,
  MFT_MESSAGE_SET_D3D_MANAGER = 2,
  MFT_MESSAGE_DROP_SAMPLES = 3,
  MFT_MESSAGE_COMMAND_TICK = 4,
  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
  MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
  MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
  MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
  MFT_MESSAGE_COMMAND_MARKER = 0x20000000,
};

enum MFT_INPUT_STREAM_INFO_FLAGS : DWORD {
  MFT_INPUT_STREAM_WHOLE_SAMPLES = 0x1,
  MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
  MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
  MFT_INPUT_STREAM_HOLDS_BUFFERS = 0x8,
  MFT_INPUT_STREAM_DOES_NOT_ADDREF = 0x100,
  MFT_INPUT_STREAM_REMOVABLE = 0x200,
  MFT_INPUT_STREAM_OPTIONAL = 0x400,
  MFT_INPUT_STREAM_PROCESSES_IN_PLACE = 0x800,
};
enum MFT_OUTPUT_STREAM_INFO_FLAGS : DWORD {
  MFT_OUTPUT_STREAM_WHOLE_SAMPLES = 0x1,
  MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
  MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
  MFT_OUTPUT_STREAM_DISCARDABLE = 0x8,
  MFT_OUTPUT_STREAM_OPTIONAL = 0x10,
  MFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100,
  MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES = 0x200,
  MFT_OUTPUT_STREAM_LAZY_READ = 0x400,
  MFT_OUTPUT_STREAM_REMOVABLE = 0x800,
};
enum MFT_SET_TYPE_FLAGS : DWORD { MFT_SET_TYPE_TEST_ONLY = 0x1 };
enum MFT_INPUT_STATUS_FLAGS : DWORD { MFT_INPUT_STATUS_ACCEPT_DATA = 0x1 };
enum MFT_OUTPUT_STATUS_FLAGS : DWORD { MFT_OUTPUT_STATUS_SAMPLE_READY = 0x1 };
enum MFT_PROCESS_OUTPUT_FLAGS : DWORD { MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1 };
enum MFT_PROCESS_OUTPUT_STATUS : DWORD { MFT_PROCESS_OUTPUT_STATUS_NEW_STREAMS = 0x100 };
enum MFT_OUTPUT_DATA_BUFFER_FLAGS : DWORD {
  MFT_OUTPUT_DATA_BUFFER_INCOMPLETE = 0x1000000,
  MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE = 0x100,
  MFT_OUTPUT_DATA_BUFFER_STREAM_END = 0x200,
  MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE = 0x300,
};

struct MFT_INPUT_STREAM_INFO {
  LONGLONG hnsMaxLatency;
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbMaxLookahead;
  DWORD cbAlignment;
};

struct MFT_OUTPUT_STREAM_INFO {
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbAlignment;
};

struct MFT_OUTPUT_DATA_BUFFER {
  DWORD dwStreamID;
  IMFSample *pSample;
  DWORD dwStatus;
  IMFCollection *pEvents;
};

// ---- IMFTransform ----------------------------------------------------------
struct IMFTransform : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD *input_minimum, DWORD *input_maximum,
                                                    DWORD *output_minimum,
                                                    DWORD *output_maximum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD *input_streams, DWORD *output_streams) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD input_id_array_size, DWORD *input_ids,
                                                 DWORD output_id_array_size, DWORD *output_ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD input_stream_id,
                                                       MFT_INPUT_STREAM_INFO *info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD output_stream_id,
                                                        MFT_OUTPUT_STREAM_INFO *info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes **attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD input_stream_id,
                                                             IMFAttributes **attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD output_stream_id,
                                                              IMFAttributes **attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD stream_id) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD streams, DWORD *stream_ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD input_stream_id, DWORD type_index,
                                                          IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD output_stream_id, DWORD type_index,
                                                           IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInputType(DWORD input_stream_id, IMFMediaType *type,
                                                 DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputType(DWORD output_stream_id, IMFMediaType *type,
                                                  DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD input_stream_id,
                                                        IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD output_stream_id,
                                                         IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD input_stream_id, DWORD *flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG lower_bound, LONGLONG upper_bound) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD input_stream_id, IMFMediaEvent *event) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessInput(DWORD input_stream_id, IMFSample *sample,
                                                 DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD output_buffer_count,
                                                  MFT_OUTPUT_DATA_BUFFER *output_samples,
                                                  DWORD *status) = 0;

 protected:
  ~IMFTransform() = default;
};
QUORIX_PLATFORM_IID(IMFTransform, IUnknown, IID_IMFTransform);

#endif  // _WIN32
