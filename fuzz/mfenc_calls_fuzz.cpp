// Fuzz target: the video encoder shim's calls in any order with any
// arguments, as a careless host makes them. The program (call_program.h)
// creates up to three encoders (hardware or, with the hardware ones hidden,
// software; any codec, size, bitrate and frame rate; the host's device or
// none), sends NV12 frames from memory (the payload's bytes; exact, short or
// long, or none), RGB and NV12 textures of the host's (test_textures.h) and
// shared handles of every kind, repeats the last texture, receives with or
// without a packet, drains and polls the drain, sets faults, drops imports,
// measures luma, reads the extradata, the name and the last error into
// buffers of any capacity, asks the queries, releases textures the encoder
// may still hold, and destroys encoders with packets waiting.
//
// After each call the target checks what the interface promises: status
// codes in their set; a packet zero unless one came, untouched without a
// handle; the texts a refusal and a back-pressure leave; the last error left
// alone where it must be; the last texture resent only while there is one;
// no import counted that was never made; copies exact, with nothing written
// where the room is short or past what is reported; the name, extradata and
// configuration the same at every read (extradata until a stream change).
// At the end of the program every encoder is destroyed and every texture and
// device released, and no descriptor, Media Foundation start-up or platform
// object may remain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "call_program.h"
#include "fuzz_textures.h"
#include "quorix_codecs.h"

namespace {

using quorix::fuzz::all_bytes_are;
using quorix::fuzz::HostTextures;
using quorix::fuzz::kUntouched;
using quorix::fuzz::ProgramReader;

constexpr size_t kMaxEncoders = 3;
constexpr int kMaxCalls = 48;
// Texture sides come from a byte taken modulo this, plus one, so they run from 1 to 64 and are
// never zero.
constexpr int32_t kMaxTextureSide = 64;
// The largest frame a program asks for: a host's frame, not memory exhaustion.
constexpr int64_t kMaxPixels = 1920 * 1088;
constexpr int32_t kMaxErrorText = 223;
constexpr int32_t kMaxExtradata = 256;
// The longest name without its terminator. A buffer needs 128 bytes to be sure of holding a whole
// name, which is why queries compares names only above this capacity.
constexpr int32_t kMaxName = 127;

// These are compared byte for byte with the shim's own texts. A reworded message there must be
// reworded here too, or the next submission that returns 1 breaks its promise.
const char *const kBackPressureTexts[] = {
    "no METransformNeedInput within the wait budget (back-pressure)",
    "ProcessInput(NV12)=MF_E_NOTACCEPTING (back-pressure)",
    "ProcessInput(texture)=MF_E_NOTACCEPTING (back-pressure)",
    "all 4 NV12 staging surfaces are still held by the MFT (back-pressure, drain and retry)",
};

bool is_back_pressure_text(const std::string &text) {
  return std::any_of(std::begin(kBackPressureTexts), std::end(kBackPressureTexts),
                     [&](const char *known) { return text == known; });
}

// What the target expects of one encoder: each call is checked against this record, and the record
// then moves on with the outcome. It does not own the handle; copying or erasing a record destroys
// nothing, and Host makes the destroy calls.
struct Encoder {
  VideoEncoderShim *handle = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool hardware = false;
  bool last_texture = false;  // a texture was accepted since the last NV12 frame or drop
  // Set by an attempt, not by a success: a texture that was refused may still have been imported
  // first.
  bool imports_made = false;  // a texture may be in the import cache
  // Nothing clears this again, so after the first request drain_state may report either state for
  // the rest of the encoder's life, unless a fault fixes the answer.
  bool drain_requested = false;
  // The last mode set_fault accepted, 0 to 2. Mode 1 pins drain_state to 0; mode 2 pins it to 1
  // and makes receive return 0.
  int32_t fault = 0;
  std::optional<std::vector<uint8_t>> extradata;  // until a stream change
  // Empty until a read with room for the longest name, since a cut name could not be compared with
  // a whole one.
  std::optional<std::string> name;
};

// The handle's last error text, as the host reads it.
std::string last_error(VideoEncoderShim *handle) {
  // The 64 bytes above the limit let a text that is too long show itself: 230 bytes would come
  // back as 230 and fail the check, where a buffer of exactly 223 would cut it to a length that
  // passes.
  char text[kMaxErrorText + 64];
  const int32_t length = quorix_shim_mfenc_last_import_error(handle, text, sizeof text);
  FUZZ_PROMISE(length >= 0 && length <= kMaxErrorText, "the last error is %d bytes", length);
  // The returned length ends the text, not a terminator; error_text holds the same call to writing
  // nothing after the bytes it returns.
  return std::string(text, static_cast<size_t>(length));
}

// Plays one program against the shim. The call methods share a pattern: read the arguments from
// the program, pick an encoder or none, call the shim, check the answer against the Encoder
// record, then update the record. Encoders, devices and textures made on the way belong to this
// object until a call or the destructor lets them go.
class Host {
 public:
  // The payload is borrowed, not copied, so it must outlive this object.
  Host(const uint8_t *payload, size_t payload_size)
      : payload_(payload), payload_size_(payload_size) {}

  // Encoders go first, then the host's textures and devices, which an
  // encoder may still have held.
  ~Host() {
    // The order counts: encoders are destroyed while the devices they were given are still
    // referenced. textures_ is a member, so its own destructor runs after this body, when no
    // encoder is left.
    for (Encoder &encoder : encoders_) quorix_shim_mfenc_destroy(encoder.handle);
    for (void *device : devices_) quorix_shim_mfenc_test_device_release(device);
  }

  // A copy would destroy the same handles and release the same devices a second time.
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  void run(ProgramReader &program) {
    // send_nv12 stands here twice, so it fills two of the 17 slots.
    static constexpr quorix::fuzz::CallOf<Host> kCalls[] = {&Host::create,
                                                            &Host::destroy,
                                                            &Host::send_nv12,
                                                            &Host::send_nv12,
                                                            &Host::receive,
                                                            &Host::drain,
                                                            &Host::extradata,
                                                            &Host::set_fault,
                                                            &Host::error_text,
                                                            &Host::send_shared_handle,
                                                            &Host::send_texture,
                                                            &Host::repeat_last,
                                                            &Host::invalidate_imports,
                                                            &Host::luma_sum,
                                                            &Host::queries,
                                                            &Host::listing,
                                                            &Host::drop_texture};
    quorix::fuzz::run_calls(*this, program, kCalls, kMaxCalls);
  }

 private:
  // The pointer goes into encoders_, so a push_back or an erase makes it stale; it is good for one
  // call. Callers accept null and carry on with a null handle, which is how the shim's calls
  // without an encoder are exercised.
  Encoder *encoder_at(uint8_t pick) { return quorix::fuzz::element_or_null(encoders_, pick); }
  static VideoEncoderShim *handle_of(const Encoder *encoder) {
    return encoder ? encoder->handle : nullptr;
  }

  void create(ProgramReader &program) {
    const uint8_t how = program.byte();
    const int32_t codec = program.pick({0, 1, 2, -1});
    const int32_t width = program.pick({64, 48, 1, 2, 3, 16, 0, -1, 33, 320});
    const int32_t height = program.pick({48, 64, 1, 2, 3, 0, -1, 17, 240});
    const int32_t bitrate = program.pick({100000, 0, -1, 1, 4000000, 0x7FFFFFFF});
    const int32_t fps_num = program.pick({30, 0, -1, 60000, 1, 0x7FFFFFFF});
    const int32_t fps_den = program.pick({1, 0, -1, 1001, 0x7FFFFFFF});
    const int32_t reserved = program.pick({0, -1});
    // The arguments are read before this return, so what the call takes from the program does not
    // depend on how many encoders exist.
    if (encoders_.size() == kMaxEncoders) return;
    // The product is widened to 64 bits so it cannot overflow. Zero and negative sides stay under
    // the limit on purpose and go on to the shim, which has to refuse them.
    if (static_cast<int64_t>(width) * height > kMaxPixels) return;
    void *device = nullptr;
    if (how & 1) {
      device = quorix_shim_mfenc_test_plain_device();
      // Recorded before the encoder is made, so the device is released at the end even when create
      // refuses the other arguments. It also outlasts an encoder destroyed earlier in the program.
      if (device) devices_.push_back(device);
    }
    // The optional keeps the hiding in force until this function returns. An object local to the
    // if below would be gone before the encoder is created.
    std::optional<platform::emu::test::ScopedHiddenBuiltins> software;
    if (how & 2) software.emplace(platform::emu::test::is_hardware);
    VideoEncoderShim *handle =
        quorix_shim_mfenc_create(codec, width, height, bitrate, fps_num, fps_den, reserved, device);
    // The promise goes one way: a side of zero or less must be refused, but a refusal of other
    // arguments is also allowed and simply ends the call.
    if (width <= 0 || height <= 0)
      FUZZ_PROMISE(!handle, "create of %d x %d made an encoder", width, height);
    if (!handle) return;
    Encoder encoder;
    encoder.handle = handle;
    encoder.width = width;
    encoder.height = height;
    // Asked once and kept: queries checks that the answer stays the same, and the texture calls
    // use it to know when -1 is the required result.
    encoder.hardware = quorix_shim_mfenc_is_hardware(handle) == 1;
    FUZZ_PROMISE(last_error(handle).empty(), "a new encoder has a last error");
    encoders_.push_back(encoder);
  }

  void destroy(ProgramReader &program) {
    const uint8_t pick = program.byte();
    Encoder *encoder = encoder_at(pick);
    const int32_t result = quorix_shim_mfenc_destroy(handle_of(encoder));
    // Holds for a null handle too: destroying nothing also returns 0.
    FUZZ_PROMISE(result == 0, "destroy returned %d", result);
    // The distance from data() is the element's index. Later elements move down, so the pointer
    // must not be used after this.
    if (encoder) encoders_.erase(encoders_.begin() + (encoder - encoders_.data()));
  }

  void send_nv12(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    const int64_t timestamp = program.pick({0, 33333, 1000000, -15, 0x7FFFFFFF});
    const int32_t clean_point = program.pick({0, 1, -1});
    VideoEncoderShim *handle = handle_of(encoder);
    // The frame layout: stride = width rounded up to even, (height + 1) / 2
    // chroma rows.
    const int64_t stride = encoder ? (static_cast<int64_t>(encoder->width) + 1) & ~int64_t{1} : 64;
    const int64_t chroma_rows = encoder ? (static_cast<int64_t>(encoder->height) + 1) / 2 : 24;
    // For 33 x 17 the stride is 34 and there are 9 chroma rows, so a frame is (17 + 9) * 34 = 884
    // bytes. With no encoder, the figures are those of a 64 x 48 frame: 64 * 72 = 4608.
    const int64_t required = encoder ? (encoder->height + chroma_rows) * stride : 64 * 72;
    // Size: exact, one byte short, long, none, negative.
    const int64_t sizes[] = {required, required - 1, required + 17, 0, -1};
    const int64_t size = sizes[how % std::size(sizes)];
    // Sizes 0 and -1 both give an empty frame, while the call below still receives the size as
    // picked.
    std::vector<uint8_t> frame(static_cast<size_t>(std::max<int64_t>(size, 0)));
    // Asks for an allocation no longer than the frame, so that a read past the end leaves it and a
    // memory checker can see it.
    frame.shrink_to_fit();
    // The payload repeats when the frame is longer. With an empty payload the frame stays zero,
    // and the test also keeps the modulo from dividing by zero.
    for (size_t i = 0; i < frame.size() && payload_size_ > 0; ++i)
      frame[i] = payload_[(next_byte_ + i) % payload_size_];
    // The next frame starts where this one stopped in the payload, so frames in a row differ when
    // the payload allows it.
    next_byte_ += frame.size();
    // Bit 7 withholds the data whatever the size: how = 0x82 gives 130 % 5 = 0, the exact size,
    // with a null pointer.
    const uint8_t *data = (how & 0x80) || frame.empty() ? nullptr : frame.data();
    const std::string error_before = handle ? last_error(handle) : std::string();
    const int32_t result = quorix_shim_mfenc_send_nv12(handle, data, static_cast<int32_t>(size),
                                                       timestamp, clean_point);
    // This refusal has to leave the last error as it was, unlike the short frame below, which must
    // replace it.
    if (!handle || !data) {
      FUZZ_PROMISE(result == -1, "send_nv12 without an encoder or data returned %d", result);
      if (handle)
        FUZZ_PROMISE(last_error(handle) == error_before, "send_nv12 without data set the text");
      return;
    }
    const std::string error = last_error(handle);
    if (size < required) {
      // Only the size one byte short gets here, as 0 and -1 come without data. For a 64 x 48
      // encoder the text must read "NV12 frame is 4607 B, need 4608 for 64x48 (stride 64, 24
      // chroma rows)".
      char expected[256];
      std::snprintf(expected, sizeof expected,
                    "NV12 frame is %d B, need %d for %dx%d (stride %d, %d chroma rows)",
                    static_cast<int32_t>(size), static_cast<int32_t>(required), encoder->width,
                    encoder->height, static_cast<int32_t>(stride),
                    static_cast<int32_t>(chroma_rows));
      FUZZ_PROMISE(result == -1 && error == expected,
                   "send_nv12 of %lld bytes for %lld returned %d with \"%s\"",
                   static_cast<long long>(size), static_cast<long long>(required), result,
                   error.c_str());
      return;
    }
    // Both the exact frame and the one 17 bytes too long arrive here; extra bytes are no ground
    // for a different set of answers.
    expect_submission(result, error, "send_nv12");
    // A frame that was refused or pushed back leaves the last texture in place, so repeat_last may
    // still resend it.
    if (result == 0) encoder->last_texture = false;
  }

  // What every submission promises: 0, 1 with a back-pressure text, or -1
  // with a reason.
  static void expect_submission(int32_t result, const std::string &error, const char *call) {
    FUZZ_PROMISE(result >= -1 && result <= 1, "%s returned %d", call, result);
    // The error must have been read after the submission, or this would judge the text of an
    // earlier call. A result of 0 puts no condition on the text.
    if (result == 1)
      FUZZ_PROMISE(is_back_pressure_text(error), "%s returned 1 with \"%s\"", call, error.c_str());
    if (result == -1) FUZZ_PROMISE(!error.empty(), "%s returned -1 with no reason", call);
  }

  void receive(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    // No packet is passed when the low three bits are all zero, one byte value in eight.
    const bool with_packet = (program.byte() & 7) != 0;
    VideoEncoderShim *handle = handle_of(encoder);
    EncoderPacket packet;
    // Filled with a known pattern so that a record the shim left alone can be told from one it
    // zeroed.
    std::memset(&packet, kUntouched, sizeof packet);
    const int32_t result = quorix_shim_mfenc_receive(handle, with_packet ? &packet : nullptr);
    if (!handle || !with_packet) return quorix::fuzz::expect_refused_receive(result, packet);
    FUZZ_PROMISE(result >= 0 && result <= 2, "receive returned %d", result);
    if (encoder->fault == 2) FUZZ_PROMISE(result == 0, "receive under fault 2 returned %d", result);
    if (result != 1) {
      quorix::fuzz::expect_zero_record(result, packet);
      // A result of 2 announces a stream change, so the stored bytes no longer bind and the next
      // extradata read sets the new reference.
      if (result == 2) encoder->extradata.reset();
      return;
    }
    FUZZ_PROMISE(packet.data && packet.size > 0, "a packet of %u bytes at %p", packet.size,
                 static_cast<void *>(packet.data));
    FUZZ_PROMISE(packet.keyframe <= 1, "a packet's key frame flag is %u", packet.keyframe);
    // Reads the last byte to show that the reported size is really backed by memory; volatile
    // keeps the compiler from dropping the read.
    volatile uint8_t last = packet.data[packet.size - 1];
    (void)last;
    // The packet's memory passes to the host, which must hand it back through the shim's own
    // function, after the last read of it.
    quorix_shim_mfenc_free(packet.data);
  }

  void drain(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const bool poll = program.byte() & 1;
    VideoEncoderShim *handle = handle_of(encoder);
    if (!poll) {
      const int32_t result = quorix_shim_mfenc_drain(handle);
      FUZZ_PROMISE(result == (handle ? 0 : -1), "drain returned %d", result);
      if (encoder) encoder->drain_requested = true;
      return;
    }
    const int32_t state = quorix_shim_mfenc_drain_state(handle);
    if (!handle) {
      FUZZ_PROMISE(state == -1, "drain_state without an encoder returned %d", state);
      return;
    }
    int32_t expected = -2;  // 0 or 1
    // The faults are looked at first because they override the drain: fault 1 demands 0 even if no
    // drain was requested, and fault 2 demands 1 even if one was. Only a requested drain with no
    // fault keeps the marker -2, which accepts 0 or 1.
    if (encoder->fault == 1)
      expected = 0;
    else if (encoder->fault == 2 || !encoder->drain_requested)
      expected = 1;
    FUZZ_PROMISE(expected == -2 ? state == 0 || state == 1 : state == expected,
                 "drain_state returned %d (fault %d, drain %s)", state, encoder->fault,
                 encoder->drain_requested ? "requested" : "never requested");
  }

  void extradata(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    VideoEncoderShim *handle = handle_of(encoder);
    // A null destination with no capacity asks for the length alone.
    const int32_t length = quorix_shim_mfenc_get_extradata(handle, nullptr, 0);
    if (!handle) {
      FUZZ_PROMISE(length == -1, "the extradata of no encoder is %d bytes", length);
      return;
    }
    FUZZ_PROMISE(length >= 0 && length <= kMaxExtradata, "the extradata is %d bytes", length);
    const int32_t capacities[] = {length, length - 1, 0, -1, kMaxExtradata + 16};
    // With 10 bytes of extradata, capacities 9, 0 and -1 must be refused, and 10 and 272 accepted.
    // With none, 0 is the exact size and is accepted, while -1 is still refused.
    const int32_t capacity = capacities[how % std::size(capacities)];
    constexpr size_t kTail = 16;
    // The 16 bytes beyond the capacity catch an overrun, and they give the call a real pointer
    // even when the capacity is zero or negative.
    std::vector<uint8_t> destination(static_cast<size_t>(std::max(capacity, 0)) + kTail,
                                     kUntouched);
    const int32_t result = quorix_shim_mfenc_get_extradata(handle, destination.data(), capacity);
    if (capacity < length) {
      // Too little room is a refusal with nothing written, not a shortened copy as for the last
      // error.
      FUZZ_PROMISE(result == -1, "extradata of %d bytes into %d returned %d", length, capacity,
                   result);
      FUZZ_PROMISE(all_bytes_are(destination.data(), destination.size(), kUntouched),
                   "a refused extradata read wrote to the destination");
      return;
    }
    FUZZ_PROMISE(result == length, "extradata of %d bytes returned %d", length, result);
    FUZZ_PROMISE(
        all_bytes_are(destination.data() + length, destination.size() - length, kUntouched),
        "reading the extradata wrote past it");
    const std::vector<uint8_t> bytes(destination.begin(), destination.begin() + length);
    // The first read, or the first after a stream change, has nothing to compare with and becomes
    // the reference.
    if (encoder->extradata)
      FUZZ_PROMISE(*encoder->extradata == bytes, "the extradata changed without a stream change");
    encoder->extradata = bytes;
  }

  void set_fault(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    // The last value is the smallest 32-bit integer, written as a subtraction because its positive
    // counterpart does not fit in an int.
    const int32_t mode = program.pick({0, 1, 2, -1, 3, -0x7FFFFFFF - 1});
    const int32_t result = quorix_shim_mfenc_set_fault(handle_of(encoder), mode);
    const bool valid = encoder && mode >= 0 && mode <= 2;
    FUZZ_PROMISE(result == (valid ? 0 : -1), "set_fault(%d) returned %d", mode, result);
    // A refused mode leaves the earlier fault in force, so the record must keep it too.
    if (valid) encoder->fault = mode;
  }

  void error_text(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    const int32_t capacity = program.capacity({kMaxErrorText + 1, 0, -1, 1, 5, 300});
    VideoEncoderShim *handle = handle_of(encoder);
    const std::string text = handle ? last_error(handle) : std::string();
    constexpr size_t kTail = 16;
    std::vector<char> buffer(static_cast<size_t>(std::max(capacity, 0)) + kTail,
                             static_cast<char>(kUntouched));
    char *destination = how & 1 ? nullptr : buffer.data();
    const int32_t result = quorix_shim_mfenc_last_import_error(handle, destination, capacity);
    if (!handle || !destination || capacity <= 0) {
      FUZZ_PROMISE(result == 0, "last_import_error with nowhere to write returned %d", result);
    } else {
      // The text is cut to the room there is: 70 bytes into a capacity of 5 must return 5 and
      // match the first five.
      const auto expected = std::min(static_cast<int32_t>(text.size()), capacity);
      FUZZ_PROMISE(result == expected && std::memcmp(buffer.data(), text.data(), expected) == 0,
                   "last_import_error into %d bytes returned %d of a %zu-byte text", capacity,
                   result, text.size());
    }
    // A result of zero or less counts as nothing written, so the whole buffer must then be
    // untouched, including when a null destination was passed.
    const size_t written = result > 0 ? static_cast<size_t>(result) : 0;
    FUZZ_PROMISE(all_bytes_are(buffer.data() + written, buffer.size() - written, kUntouched),
                 "last_import_error wrote past the %d bytes it returned", result);
  }

  void send_shared_handle(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t kind = program.byte();
    const int32_t clean_point = program.pick({0, 1});
    VideoEncoderShim *handle = handle_of(encoder);
    const bool own_size = kind & 0x80;
    // Bit 7 of the kind gives the texture the encoder's own size; otherwise each side is 1 to 64,
    // read from the program.
    const int32_t width = own_size && encoder ? encoder->width : 1 + program.byte() % 64;
    const int32_t height = own_size && encoder ? encoder->height : 1 + program.byte() % 64;
    HostTextures::Handle shared =
        kind % 6 == 5 ? HostTextures::Handle{} : textures_.shared_handle(kind, width, height);
    const std::string error_before = handle ? last_error(handle) : std::string();
    // Moves on even if the send is refused, so the texture sends and repeats of one program carry
    // rising timestamps across all encoders.
    timestamp_ += 1000;
    const int32_t result =
        quorix_shim_mfenc_send_d3d11(handle, shared.value, timestamp_, clean_point);
    // The host closes its handle as soon as the send returns, whatever the result, so later calls
    // run without it.
    textures_.close(shared);
    if (!handle || !shared.value || !encoder->hardware) {
      FUZZ_PROMISE(result == -1, "send_d3d11 without an encoder, handle or device returned %d",
                   result);
      if (handle)
        FUZZ_PROMISE(last_error(handle) == error_before,
                     "send_d3d11 without a handle or device set the text");
      return;
    }
    const std::string error = last_error(handle);
    expect_submission(result, error, "send_d3d11");
    // imports_made is deliberately not touched: an encoder that was sent nothing but shared
    // handles must still report 0 dropped imports.
    if (result == 0) encoder->last_texture = true;
  }

  void send_texture(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    const int32_t clean_point = program.pick({0, 1});
    VideoEncoderShim *handle = handle_of(encoder);
    void *texture = pick_texture(program, how);
    const bool hold = how & 0x80;
    // The encoder then meets a texture whose keyed mutex the host holds. The release comes
    // straight after the send, before any check or return.
    if (hold) textures_.hold_keyed_mutex(texture);
    const std::string error_before = handle ? last_error(handle) : std::string();
    timestamp_ += 1000;
    const int32_t result =
        quorix_shim_mfenc_send_d3d11_texture(handle, texture, timestamp_, clean_point);
    if (hold) textures_.release_keyed_mutex(texture);
    if (!handle || !texture || !encoder->hardware) {
      FUZZ_PROMISE(result == -1,
                   "send_d3d11_texture without an encoder, texture or device returned %d", result);
      if (handle)
        FUZZ_PROMISE(last_error(handle) == error_before,
                     "send_d3d11_texture without a texture or device set the text");
      return;
    }
    // Set before the result is judged, because a send that fails may have put the texture in the
    // cache already.
    encoder->imports_made = true;
    expect_submission(result, last_error(handle), "send_d3d11_texture");
    if (result == 0) encoder->last_texture = true;
  }

  // A texture of the host's: a new RGB one of any size and kind, one made
  // before, an NV12 one, or none.
  void *pick_texture(ProgramReader &program, uint8_t how) {
    // The low two bits choose the source. A new RGB texture takes its kind from the bits above
    // them, which include the bit send_texture uses for holding the mutex.
    switch (how % 4) {
      case 0: {
        const int32_t width = 1 + program.byte() % kMaxTextureSide;
        const int32_t height = 1 + program.byte() % kMaxTextureSide;
        return textures_.rgb(width, height, how >> 2);
      }
      case 1:
        return textures_.any(program.byte());
      case 2: {
        // NV12 halves the chroma in both directions, so the sides are even: a byte of 0 gives 2
        // and a byte of 31 gives 64.
        const int32_t width = 2 + 2 * (program.byte() % 32);
        const int32_t height = 2 + 2 * (program.byte() % 32);
        return textures_.nv12(width, height);
      }
      default:
        return nullptr;
    }
  }

  void repeat_last(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const int32_t clean_point = program.pick({0, 1});
    VideoEncoderShim *handle = handle_of(encoder);
    const std::string error_before = handle ? last_error(handle) : std::string();
    timestamp_ += 1000;
    const int32_t result = quorix_shim_mfenc_repeat_last(handle, timestamp_, clean_point);
    // A software encoder always ends here, since only accepted textures set last_texture and it
    // accepts none.
    if (!handle || !encoder->last_texture) {
      FUZZ_PROMISE(result == -1, "repeat_last with no last texture returned %d", result);
      if (handle)
        FUZZ_PROMISE(last_error(handle) == error_before,
                     "repeat_last with no last texture set the text");
      return;
    }
    // The record stays as it is, so an accepted repeat can be followed by another.
    expect_submission(result, last_error(handle), "repeat_last");
  }

  void invalidate_imports(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const int32_t result = quorix_shim_mfenc_invalidate_imports(handle_of(encoder));
    if (!encoder) {
      FUZZ_PROMISE(result == -1, "invalidate_imports without an encoder returned %d", result);
      return;
    }
    FUZZ_PROMISE(result >= 0 && result <= 4, "invalidate_imports returned %d", result);
    // Up to 4 imports may be dropped in general, but an encoder that has met no texture since the
    // last drop must report exactly 0.
    if (!encoder->imports_made)
      FUZZ_PROMISE(result == 0, "invalidate_imports dropped %d imports never made", result);
    encoder->imports_made = false;
    // Dropping the imports also gives up the last texture, so the next repeat_last must be refused
    // until a new texture is accepted.
    encoder->last_texture = false;
  }

  void luma_sum(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    VideoEncoderShim *handle = handle_of(encoder);
    void *texture = pick_texture(program, how);
    const int64_t sum = quorix_shim_mfenc_test_blt_luma_sum(handle, texture);
    if (!handle || !texture || !encoder->hardware) {
      FUZZ_PROMISE(sum == -1, "a luma sum without an encoder, texture or device is %lld",
                   static_cast<long long>(sum));
      return;
    }
    // Measuring imports the texture as a send does, but it submits nothing, so last_texture stays
    // unchanged.
    encoder->imports_made = true;
    // No pixel exceeds 255, so a 64 x 48 encoder can give at most 783360. The encoder's size
    // counts here, not the texture's. A result of -1 is still allowed, as the conversion may fail.
    const int64_t most = int64_t{255} * encoder->width * encoder->height;
    FUZZ_PROMISE(sum >= -1 && sum <= most, "a luma sum of %d x %d is %lld", encoder->width,
                 encoder->height, static_cast<long long>(sum));
  }

  void queries(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const int32_t capacity = program.capacity({kMaxName + 1, 1, 0, -1, 8, 200});
    VideoEncoderShim *handle = handle_of(encoder);
    const int32_t hardware = quorix_shim_mfenc_is_hardware(handle);
    const int32_t d3d11 = quorix_shim_mfenc_has_d3d11(handle);
    FUZZ_PROMISE(hardware == (encoder && encoder->hardware ? 1 : 0), "is_hardware returned %d",
                 hardware);
    // A device goes with a hardware encoder only, but a hardware encoder may report that it has
    // none.
    FUZZ_PROMISE(d3d11 == 0 || (d3d11 == 1 && hardware == 1), "has_d3d11 returned %d", d3d11);
    constexpr size_t kTail = 16;
    std::vector<char> buffer(static_cast<size_t>(std::max(capacity, 0)) + kTail,
                             static_cast<char>(kUntouched));
    const int32_t length = quorix_shim_mfenc_get_mft_name(handle, buffer.data(), capacity);
    if (!handle || capacity <= 0) {
      FUZZ_PROMISE(length == 0, "get_mft_name with nowhere to write returned %d", length);
      FUZZ_PROMISE(all_bytes_are(buffer.data(), buffer.size(), kUntouched),
                   "get_mft_name with nowhere to write wrote");
      return;
    }
    // Here the capacity includes the terminator, unlike for the last error: 8 bytes hold at most 7
    // characters. Comparing with strlen also rules out a zero inside the name.
    FUZZ_PROMISE(length >= 0 && length < capacity && length <= kMaxName &&
                     buffer[static_cast<size_t>(length)] == '\0' &&
                     std::strlen(buffer.data()) == static_cast<size_t>(length),
                 "get_mft_name into %d bytes returned %d", capacity, length);
    FUZZ_PROMISE(all_bytes_are(buffer.data() + length + 1, buffer.size() - length - 1, kUntouched),
                 "get_mft_name wrote past its text");
    const std::string name(buffer.data(), static_cast<size_t>(length));
    // At smaller capacities the name may have been cut, so it is neither compared nor stored.
    if (capacity > kMaxName) {
      if (encoder->name) FUZZ_PROMISE(*encoder->name == name, "the encoder's name changed");
      encoder->name = name;
    }
  }

  // The encoder records stay as they are: a repeat after the host's release is still judged as an
  // ordinary submission.
  void drop_texture(ProgramReader &program) { textures_.drop(program.byte()); }

  void listing(ProgramReader &program) {
    const int32_t codec = program.pick({0, 1, 2, -1});
    const int32_t capacity = program.capacity({256, 0, -1, 1, 8, 40});
    const bool with_buffer = program.byte() & 1;
    const int32_t exists = quorix_shim_mfenc_has_mft(codec);
    FUZZ_PROMISE(exists == 0 || exists == 1, "has_mft returned %d", exists);
    constexpr size_t kTail = 16;
    std::vector<char> buffer(static_cast<size_t>(std::max(capacity, 0)) + kTail,
                             static_cast<char>(kUntouched));
    const int32_t count =
        quorix_shim_mfenc_list_hw(codec, with_buffer ? buffer.data() : nullptr, capacity);
    // The count has no upper bound here, because it depends on the machine's encoders and not on
    // the buffer.
    FUZZ_PROMISE(count >= -1, "list_hw returned %d", count);
    if (!with_buffer || capacity <= 0) {
      FUZZ_PROMISE(all_bytes_are(buffer.data(), buffer.size(), kUntouched),
                   "list_hw with nowhere to write wrote");
      return;
    }
    // The search stops at the capacity, so a terminator that landed in the tail does not count.
    const void *end = std::memchr(buffer.data(), '\0', static_cast<size_t>(capacity));
    FUZZ_PROMISE(end, "list_hw left no terminated text in %d bytes", capacity);
    // Counts the terminator as used; everything after it must keep the fill pattern.
    const size_t used = static_cast<const char *>(end) - buffer.data() + 1;
    FUZZ_PROMISE(all_bytes_are(buffer.data() + used, buffer.size() - used, kUntouched),
                 "list_hw wrote past its text");
  }

  const uint8_t *payload_;
  size_t payload_size_;
  size_t next_byte_ = 0;
  int64_t timestamp_ = 0;
  std::vector<Encoder> encoders_;
  // Released only by the destructor, so a device is there for as long as any encoder made with it.
  std::vector<void *> devices_;
  HostTextures textures_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Declared first so that it is destroyed last, after run_program has returned and the program's
  // objects are gone.
  quorix::fuzz::SilenceCheck silence;
  quorix::fuzz::run_program<Host>(data, size, "every encoder destroyed and every texture released");
  return 0;
}
