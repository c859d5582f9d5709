/*
 * Calls the library's version, video encoder, video decoder and AAC exports through pointers
 * looked up by name. Each check function first collects its family's exports and returns early if
 * one is missing, then compares results with expected values through the shared Checks tally. What
 * depends on the codecs installed on the system, such as whether a real encoder can be made, is
 * printed and not counted. The functions share no state beyond the tally and the library, which
 * must stay loaded while they run.
 */
#include "shim_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "quorix_codecs.h"

namespace quorix::crosscheck {
namespace {

// Looks exports up by name and remembers the ones missing, so a family's
// calls run only once all of them were found.
class Exports {
 public:
  explicit Exports(const SharedLibrary &library) : library_(library) {}

  template <typename Function>
  Function *get(const char *name) {
    Function *function = library_.function<Function>(name);
    // Collects the names instead of stopping at the first, so a single failed check lists all that
    // are missing, for example "version: missing quorix_version quorix_version_string".
    if (!function) missing_ += std::string(" ") + name;
    return function;
  }

  // Must come after the last get() and before the first call through a pointer. A complete family
  // counts as one passed check.
  bool all_found(Checks &checks, const char *family) const {
    return checks.expect(missing_.empty(), std::string(family) + ": missing" + missing_);
  }

 private:
  // Held by reference: the library has to outlive this object, and closing it would leave the
  // fetched pointers dangling.
  const SharedLibrary &library_;
  std::string missing_;
};

// Expects a local variable called exports. One name supplies both the lookup string and, through
// decltype, the type from the header, so the two cannot drift apart. decltype does not evaluate
// the name, so the host needs no link to the library.
#define QUORIX_EXPORT(name) exports.get<decltype(name)>(#name)

// One call with a bad argument: what it returned (a pointer as 0 or 1) and
// the failure value its declaration documents. A void call counts as 0.
struct FailureCase {
  const char *call;
  int64_t got;
  int64_t want;
};

// The calls themselves run while the caller builds the list, from top to bottom, before this
// function starts. A call that crashes therefore ends the program before any line about its family
// is printed.
void expect_failures(Checks &checks, const char *family, std::initializer_list<FailureCase> cases) {
  for (const FailureCase &failure : cases)
    checks.expect(failure.got == failure.want, std::string(family) + ": " + failure.call +
                                                   " returned " + std::to_string(failure.got) +
                                                   ", not " + std::to_string(failure.want));
  // The number is that of the cases run, failed ones included.
  std::printf("%s: %zu calls with bad arguments checked\n", family, cases.size());
}

// 0 means H.264 and any other value HEVC; the loops below pass 0 and 1.
const char *codec_name(int32_t codec) {
  return codec ? "HEVC" : "H.264";
}

}  // namespace

void check_version(Checks &checks, const SharedLibrary &library) {
  Exports exports(library);
  const auto version = QUORIX_EXPORT(quorix_version);
  const auto version_string = QUORIX_EXPORT(quorix_version_string);
  if (!exports.all_found(checks, "version")) return;
  const char *text = version_string();
  // A null text is replaced before printing, since %s needs a real string, and the check below
  // tests it again before strcmp.
  std::printf("version: %06x \"%s\"\n", version(), text ? text : "(null)");
  // The expected number and text are compiled into the host from the header, so a library built
  // from a header with other values fails here.
  checks.expect(version() == QUORIX_VERSION_NUMBER, "version: the number is the header's");
  checks.expect(text && std::strcmp(text, QUORIX_VERSION_STRING) == 0,
                "version: the text is the header's");
}

// Works in two stages: calls with null handles or bad sizes, whose results are checked, then an
// attempt to make a real 64x48 encoder for each codec, whose outcome is printed. The second stage
// still goes through the calls, so a crash there would show.
void check_encoder_shim(Checks &checks, const SharedLibrary &library) {
  Exports exports(library);
  const auto create = QUORIX_EXPORT(quorix_shim_mfenc_create);
  const auto destroy = QUORIX_EXPORT(quorix_shim_mfenc_destroy);
  const auto has_mft = QUORIX_EXPORT(quorix_shim_mfenc_has_mft);
  const auto list_hw = QUORIX_EXPORT(quorix_shim_mfenc_list_hw);
  const auto is_hardware = QUORIX_EXPORT(quorix_shim_mfenc_is_hardware);
  const auto get_mft_name = QUORIX_EXPORT(quorix_shim_mfenc_get_mft_name);
  const auto has_d3d11 = QUORIX_EXPORT(quorix_shim_mfenc_has_d3d11);
  const auto send_nv12 = QUORIX_EXPORT(quorix_shim_mfenc_send_nv12);
  const auto receive = QUORIX_EXPORT(quorix_shim_mfenc_receive);
  const auto drain = QUORIX_EXPORT(quorix_shim_mfenc_drain);
  const auto drain_state = QUORIX_EXPORT(quorix_shim_mfenc_drain_state);
  const auto get_extradata = QUORIX_EXPORT(quorix_shim_mfenc_get_extradata);
  const auto set_fault = QUORIX_EXPORT(quorix_shim_mfenc_set_fault);
  const auto shim_free = QUORIX_EXPORT(quorix_shim_mfenc_free);
  const auto last_error = QUORIX_EXPORT(quorix_shim_mfenc_last_import_error);
  const auto send_d3d11 = QUORIX_EXPORT(quorix_shim_mfenc_send_d3d11);
  const auto repeat_last = QUORIX_EXPORT(quorix_shim_mfenc_repeat_last);
  const auto send_texture = QUORIX_EXPORT(quorix_shim_mfenc_send_d3d11_texture);
  const auto invalidate = QUORIX_EXPORT(quorix_shim_mfenc_invalidate_imports);
  const auto plain_device = QUORIX_EXPORT(quorix_shim_mfenc_test_plain_device);
  const auto device_release = QUORIX_EXPORT(quorix_shim_mfenc_test_device_release);
  const auto texture_release = QUORIX_EXPORT(quorix_shim_mfenc_test_texture_release);
  const auto shared_bgra = QUORIX_EXPORT(quorix_shim_mfenc_test_shared_bgra);
  const auto shared_bgra_ex = QUORIX_EXPORT(quorix_shim_mfenc_test_shared_bgra_ex);
  const auto shared_fmt = QUORIX_EXPORT(quorix_shim_mfenc_test_shared_fmt);
  const auto blt_luma_sum = QUORIX_EXPORT(quorix_shim_mfenc_test_blt_luma_sum);
  if (!exports.all_found(checks, "mfenc")) return;
  // One 64x48 NV12 frame: 64 * 48 = 3072 luma bytes plus half as many for chroma, 4608 in all. It
  // serves the null-handle call and the real encoders further down.
  uint8_t frame[64 * 48 * 3 / 2] = {};
  char text[64] = {};
  EncoderPacket packet{};
  // For a null encoder, is_hardware, get_mft_name, has_d3d11 and last_import_error are expected to
  // answer 0, as is destroy, while calls such as send, receive and drain expect -1. Rows written
  // as (call, 0) wrap void functions: they match whatever happens inside, so all they show is that
  // the call returns. A creation that yields an object counts as 1 and fails its row.
  expect_failures(checks, "mfenc",
                  {
                      {"create 0x0", create(0, 0, 0, 0, 0, 0, 0, nullptr) != nullptr, 0},
                      {"create -64x48", create(0, -64, 48, 0, 0, 0, 0, nullptr) != nullptr, 0},
                      {"create 64x-48 HEVC", create(1, 64, -48, 0, 0, 0, 0, nullptr) != nullptr, 0},
                      {"destroy null", destroy(nullptr), 0},
                      {"is_hardware null", is_hardware(nullptr), 0},
                      {"get_mft_name null", get_mft_name(nullptr, text, sizeof text), 0},
                      {"has_d3d11 null", has_d3d11(nullptr), 0},
                      {"send_nv12 null", send_nv12(nullptr, frame, sizeof frame, 0, 1), -1},
                      {"receive null", receive(nullptr, &packet), -1},
                      {"drain null", drain(nullptr), -1},
                      {"drain_state null", drain_state(nullptr), -1},
                      {"get_extradata null", get_extradata(nullptr, nullptr, 0), -1},
                      {"set_fault null", set_fault(nullptr, 1), -1},
                      {"last_import_error null", last_error(nullptr, text, sizeof text), 0},
                      {"free null", (shim_free(nullptr), 0), 0},
                      {"send_d3d11 null", send_d3d11(nullptr, nullptr, 0, 1), -1},
                      {"repeat_last null", repeat_last(nullptr, 0, 1), -1},
                      {"send_d3d11_texture null", send_texture(nullptr, nullptr, 0, 1), -1},
                      {"invalidate_imports null", invalidate(nullptr), -1},
                      {"test_blt_luma_sum null", blt_luma_sum(nullptr, nullptr), -1},
                      {"test_shared_bgra 0x0", shared_bgra(0, 0, 1) != nullptr, 0},
                      {"test_shared_bgra_ex -1x16", shared_bgra_ex(-1, 16, 1, 1) != nullptr, 0},
                      {"test_shared_fmt 16x0", shared_fmt(16, 0, 1, 0, 1) != nullptr, 0},
                      {"test_device_release null", (device_release(nullptr), 0), 0},
                      {"test_texture_release null", (texture_release(nullptr), 0), 0},
                  });

  // What Wine's Media Foundation offers is Wine's business: printed only.
  for (int32_t codec : {0, 1}) {
    // Zeroed, so it is an empty string should the call write nothing; it is printed only for a
    // positive count.
    char names[512] = {};
    const int32_t mft = has_mft(codec);
    const int32_t hardware = list_hw(codec, names, sizeof names);
    std::printf("mfenc: %s has_mft %d, hardware encoders %d%s%s\n", codec_name(codec), mft,
                hardware, hardware > 0 ? ": " : "", hardware > 0 ? names : "");
    VideoEncoderShim *encoder = create(codec, 64, 48, 0, 0, 0, 0, nullptr);
    // Having no encoder is an accepted outcome, not a failed check. Skipping ahead also bypasses
    // the calls below, which need a live handle.
    if (!encoder) {
      std::printf("mfenc: %s create 64x48: no encoder\n", codec_name(codec));
      continue;
    }
    char name[128] = {};
    get_mft_name(encoder, name, sizeof name);
    // The calls among these arguments run in an unspecified order, so the hardware and device
    // values may be read before or after the frame is sent. Give them statements of their own if
    // the order starts to matter.
    std::printf("mfenc: %s create 64x48: \"%s\", hardware %d, device %d, send %d\n",
                codec_name(codec), name, is_hardware(encoder), has_d3d11(encoder),
                send_nv12(encoder, frame, sizeof frame, 0, 1));
    // The encoder belongs to this loop, so every pass that made one has to end here.
    destroy(encoder);
  }
  void *device = plain_device();
  std::printf("mfenc: test_plain_device: %s\n", device ? "a device" : "none");
  // Needs no test for null: the table above already passes null to this export.
  device_release(device);
}

// Follows the encoder's pattern, but real decoders also get one checked call: a send without data.
// Nothing is actually decoded here.
void check_decoder_shim(Checks &checks, const SharedLibrary &library) {
  Exports exports(library);
  const auto create = QUORIX_EXPORT(quorix_shim_mfdec_create);
  const auto destroy = QUORIX_EXPORT(quorix_shim_mfdec_destroy);
  const auto has_hardware = QUORIX_EXPORT(quorix_shim_mfdec_has_hardware);
  const auto send = QUORIX_EXPORT(quorix_shim_mfdec_send);
  const auto receive = QUORIX_EXPORT(quorix_shim_mfdec_receive);
  const auto drain = QUORIX_EXPORT(quorix_shim_mfdec_drain);
  const auto release_frame = QUORIX_EXPORT(quorix_shim_mfdec_release_frame);
  const auto map_nv12 = QUORIX_EXPORT(quorix_shim_mfdec_map_nv12);
  const auto map_region = QUORIX_EXPORT(quorix_shim_mfdec_map_nv12_region);
  if (!exports.all_found(checks, "mfdec")) return;
  // Passed only along with a null decoder; the sends to real decoders below carry no data, so
  // these bytes are not meant to yield a picture.
  const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88};
  uint8_t nv12[64] = {};
  DecodedVideoFrame frame{};
  expect_failures(
      checks, "mfdec",
      {
          {"destroy null", (destroy(nullptr), 0), 0},
          {"send null", send(nullptr, unit, sizeof unit, 0, 1), -1},
          {"receive null", receive(nullptr, &frame), -1},
          {"drain null", drain(nullptr), -1},
          {"release_frame null", (release_frame(nullptr, nullptr, nullptr), 0), 0},
          {"map_nv12 null", map_nv12(nullptr, nullptr, nv12, sizeof nv12), -1},
          {"map_nv12_region null", map_region(nullptr, nullptr, 0, 0, 2, 2, nv12, sizeof nv12), -1},
      });

  for (int32_t codec : {0, 1}) {
    const int32_t hardware = has_hardware(codec);
    VideoDecoderShim *decoder = create(nullptr, codec, nullptr, nullptr, 64, 48);
    // Without a decoder the line ends here. With one it is left open, and the receive result
    // printed below completes it.
    std::printf("mfdec: %s has_hardware %d, create 64x48: %s", codec_name(codec), hardware,
                decoder ? "a decoder" : "none\n");
    if (!decoder) continue;
    // The handle is valid and the size says 4 bytes while the data pointer is null, so this
    // reaches the argument check behind the one for a null handle.
    const int32_t bad_send = send(decoder, nullptr, 4, 0, 1);
    // Runs after the refused send, before any input was accepted. The value is printed for
    // information and not compared.
    const int32_t nothing_yet = receive(decoder, &frame);
    std::printf(", receive before input %d\n", nothing_yet);
    checks.expect(bad_send == -1, "mfdec: send without data on a decoder returns -1");
    destroy(decoder);
  }
}

// Decoder and encoder exports form one family here, so a missing encoder export also skips the
// decoder's calls. Apart from the has_mft queries, everything is a call with bad arguments; no
// working AAC object is expected.
void check_aac_shims(Checks &checks, const SharedLibrary &library) {
  Exports exports(library);
  const auto dec_create = QUORIX_EXPORT(quorix_shim_mfaac_dec_create);
  const auto dec_send = QUORIX_EXPORT(quorix_shim_mfaac_dec_send);
  const auto dec_receive = QUORIX_EXPORT(quorix_shim_mfaac_dec_receive);
  const auto dec_drain = QUORIX_EXPORT(quorix_shim_mfaac_dec_drain);
  const auto dec_destroy = QUORIX_EXPORT(quorix_shim_mfaac_dec_destroy);
  const auto dec_has_mft = QUORIX_EXPORT(quorix_shim_mfaac_dec_has_mft);
  const auto aac_free = QUORIX_EXPORT(quorix_shim_mfaac_free);
  const auto enc_create = QUORIX_EXPORT(quorix_shim_mfaac_enc_create);
  const auto enc_get_asc = QUORIX_EXPORT(quorix_shim_mfaac_enc_get_asc);
  const auto enc_send = QUORIX_EXPORT(quorix_shim_mfaac_enc_send);
  const auto enc_receive = QUORIX_EXPORT(quorix_shim_mfaac_enc_receive);
  const auto enc_drain = QUORIX_EXPORT(quorix_shim_mfaac_enc_drain);
  const auto enc_destroy = QUORIX_EXPORT(quorix_shim_mfaac_enc_destroy);
  const auto enc_has_mft = QUORIX_EXPORT(quorix_shim_mfaac_enc_has_mft);
  if (!exports.all_found(checks, "mfaac")) return;
  const uint8_t asc[] = {0x12, 0x10};  // AAC LC, 44100 Hz, stereo
  const uint8_t unit[] = {0x21, 0x00, 0x49};
  const float pcm[4] = {};
  AacDecoderOutput decoded{};
  AacEncoderOutput encoded{};
  // The last three dec_create rows each change one argument of an otherwise equal call (2-byte
  // config, 44100, 2 channels), so a failure points at that argument: the config size, then too
  // few channels, then too many.
  expect_failures(
      checks, "mfaac",
      {
          {"dec_create without config", dec_create(nullptr, 0, 44100, 2) != nullptr, 0},
          {"dec_create 1-byte config", dec_create(asc, 1, 44100, 2) != nullptr, 0},
          {"dec_create 0 channels", dec_create(asc, sizeof asc, 44100, 0) != nullptr, 0},
          {"dec_create 9 channels", dec_create(asc, sizeof asc, 44100, 9) != nullptr, 0},
          {"dec_send null", dec_send(nullptr, unit, sizeof unit, 0), -1},
          {"dec_receive null", dec_receive(nullptr, &decoded), -1},
          {"dec_drain null", dec_drain(nullptr), -1},
          {"dec_destroy null", (dec_destroy(nullptr), 0), 0},
          {"free null", (aac_free(nullptr), 0), 0},
          {"enc_create 0 channels", enc_create(44100, 0, 0) != nullptr, 0},
          {"enc_create 3 channels", enc_create(48000, 3, 128000) != nullptr, 0},
          {"enc_get_asc null", enc_get_asc(nullptr, nullptr, 0), -1},
          {"enc_send null", enc_send(nullptr, pcm, 2, 0), -1},
          {"enc_receive null", enc_receive(nullptr, &encoded), -1},
          {"enc_drain null", enc_drain(nullptr), -1},
          {"enc_destroy null", (enc_destroy(nullptr), 0), 0},
      });
  // Whether the system offers these codecs varies by machine, so both answers are printed and
  // neither can fail the run.
  std::printf("mfaac: dec_has_mft %d, enc_has_mft %d\n", dec_has_mft(), enc_has_mft());
}

}  // namespace quorix::crosscheck
