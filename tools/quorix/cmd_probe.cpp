// `quorix probe`: which video encoders the machine offers, and what an
// encoder handle of each codec ends up with.
#include <cstdio>
#include <string>

#include "cli_util.h"
#include "cmd_aac.h"
#include "cmd_probe_texture.h"
#include "command.h"
#include "decoder_catalogue.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

struct Codec {
  int32_t number;
  const char *name;
};
constexpr Codec kCodecs[] = {{0, "H.264"}, {1, "HEVC"}};

// Prints one codec's report; false when no encoder could be made.
bool report_codec(const Codec &codec) {
  std::printf("%s encoder\n", codec.name);
  std::printf("  has_mft: %d\n", quorix_shim_mfenc_has_mft(codec.number));
  char names[1024] = {};
  int32_t count = quorix_shim_mfenc_list_hw(codec.number, names, sizeof names);
  std::printf("  hardware encoders: %d%s%s\n", count, count > 0 ? ": " : "",
              count > 0 ? names : "");
  VideoEncoderShim *encoder =
      quorix_shim_mfenc_create(codec.number, 1280, 720, 0, 0, 0, 0, nullptr);
  if (!encoder) {
    std::printf("  create 1280x720: failed\n");
    return false;
  }
  char name[128] = {};
  quorix_shim_mfenc_get_mft_name(encoder, name, sizeof name);
  std::printf("  create 1280x720: \"%s\", %s, %s, extradata %d B\n", name,
              quorix_shim_mfenc_is_hardware(encoder) ? "hardware" : "software",
              quorix_shim_mfenc_has_d3d11(encoder) ? "Direct3D 11 device" : "no device",
              quorix_shim_mfenc_get_extradata(encoder, nullptr, 0));
  quorix_shim_mfenc_destroy(encoder);
  return true;
}

// The decoders the platform lists for one codec, the shim's query, and what
// a decoder handle gets; false when none can be made.
bool report_decoders(const Codec &codec) {
  std::printf("%s decoder\n", codec.name);
  std::printf("  has_hardware: %d\n", quorix_shim_mfdec_has_hardware(codec.number));
  for (const DecoderListing &listing : list_decoders(codec.number))
    std::printf("  %s: \"%s\"\n", listing.hardware ? "hardware" : "software", listing.name.c_str());
  VideoDecoderShim *decoder =
      quorix_shim_mfdec_create(nullptr, codec.number, nullptr, nullptr, 1920, 1080);
  std::printf("  create 1920x1080: %s\n", decoder ? "ok" : "failed");
  quorix_shim_mfdec_destroy(decoder);
  return decoder != nullptr;
}

int run_probe(const ParsedArgs &parsed) {
  if (parsed.has("texture")) return run_texture_probe() == 0 ? kExitOk : kExitFailure;
  bool all = true;
  for (const Codec &codec : kCodecs) all = report_codec(codec) && all;
  for (const Codec &codec : kCodecs) all = report_decoders(codec) && all;
  all = report_aac_shims() && all;
  return all ? kExitOk : kExitFailure;
}

const Registrar kProbe(Command{
    "probe",
    {},
    "lists the video encoders and decoders and the AAC shims, and what a handle of each gets",
    {{"texture", nullptr,
      "check the encoder's texture input instead: test textures of every kind converted on\n"
      "the encoder's GPU, against the luma the library's own converter predicts"}},
    "Writes nothing; the exit status is non-zero when a handle cannot be made (or, with\n"
    "--texture, when a route fails).",
    run_probe});
const Registrar kDemoProbe({30, "video encoder and decoder probe", [](const DemoContext &) {
                              bool all = true;
                              for (const Codec &codec : kCodecs) all = report_codec(codec) && all;
                              for (const Codec &codec : kCodecs)
                                all = report_decoders(codec) && all;
                              return all ? 0 : 1;
                            }});

}  // namespace
}  // namespace quorix::cli
