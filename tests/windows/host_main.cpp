// A host of the codec library that loads it by name. Built for Linux it
// writes what the Linux library produces (`write`); built for Windows it runs
// under Wine, loads the DLL with LoadLibrary and GetProcAddress and checks it
// (`check`): every export found, the Opus round trip, the audio decodes and
// pixel conversions byte for byte against the Linux build's, the version and
// the shims' failure values (shim_checks.h), and the library staying mapped
// once the encoder's worker runs.
//
// A third mode decodes an AAC file through the library's AAC decoder shim
// against ffmpeg's decode of it (aac_decode_check.h).
//
// Usage: host write|check LIBRARY SOURCE_DIR REFERENCE_FILE [EXPORTS_FILE]
//        host aac-decode LIBRARY FILE.aac REFERENCE.f32
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aac_decode_check.h"
#include "audio_cases.h"
#include "checks.h"
#include "pixel_cases.h"
#include "reference_file.h"
#include "shared_library.h"
#include "shim_checks.h"

namespace quorix::crosscheck {
namespace {

constexpr double kPi = 3.14159265358979323846;

PixelApi pixel_api(const SharedLibrary &library) {
  PixelApi api;
  api.i420 = library.function<decltype(quorix_i420_to_rgba)>("quorix_i420_to_rgba");
  api.i420p10 = library.function<decltype(quorix_i420p10_to_rgba)>("quorix_i420p10_to_rgba");
  api.i422 = library.function<decltype(quorix_i422_to_rgba)>("quorix_i422_to_rgba");
  api.i422p10 = library.function<decltype(quorix_i422p10_to_rgba)>("quorix_i422p10_to_rgba");
  api.i444 = library.function<decltype(quorix_i444_to_rgba)>("quorix_i444_to_rgba");
  api.i444p10 = library.function<decltype(quorix_i444p10_to_rgba)>("quorix_i444p10_to_rgba");
  api.nv12 = library.function<decltype(quorix_nv12_to_rgba)>("quorix_nv12_to_rgba");
  api.p010 = library.function<decltype(quorix_p010_to_rgba)>("quorix_p010_to_rgba");
  api.rgba_to_i420 = library.function<decltype(quorix_rgba_to_i420)>("quorix_rgba_to_i420");
  return api;
}

int write_reference(const std::string &library_path, const std::string &source_dir,
                    const std::string &reference_path) {
  SharedLibrary library(library_path);
  if (!library.loaded()) {
    std::fprintf(stderr, "cannot load %s\n", library_path.c_str());
    return 1;
  }
  ReferenceBlocks blocks;
  const auto keep = [&](const std::string &name, const Bytes &data) { blocks[name] = data; };
  const PixelApi pixels = pixel_api(library);
  if (!pixels.complete() || !run_audio_cases(library, source_dir, keep)) {
    std::fprintf(stderr, "an export or a sample file is missing\n");
    return 1;
  }
  run_pixel_cases(pixels, keep);
  if (!write_reference_file(reference_path, blocks)) {
    std::fprintf(stderr, "cannot write %s\n", reference_path.c_str());
    return 1;
  }
  std::printf("wrote %zu reference blocks to %s\n", blocks.size(), reference_path.c_str());
  return 0;
}

// Each line of the module definition after EXPORTS is an export name.
std::vector<std::string> listed_exports(const std::string &def_path) {
  const Bytes text = read_whole_file(def_path);
  std::vector<std::string> names;
  std::string line;
  bool in_exports = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') {
      line.push_back(static_cast<char>(text[i]));
      continue;
    }
    const size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos) {
      const std::string word = line.substr(start);
      if (in_exports) names.push_back(word);
      if (word == "EXPORTS") in_exports = true;
    }
    line.clear();
  }
  return names;
}

// Compares each case with the Linux build's block of the same name.
void compare_cases(
    Checks &checks, const char *family, const ReferenceBlocks &reference,
    const std::function<void(const std::function<void(const std::string &, const Bytes &)> &)>
        &run) {
  int cases = 0, identical = 0;
  run([&](const std::string &name, const Bytes &data) {
    ++cases;
    const auto found = reference.find(name);
    if (checks.expect(found != reference.end(), name + ": not in the Linux reference") &&
        checks.expect(found->second == data, name + ": differs from the Linux build"))
      ++identical;
  });
  std::printf("%s: %d of %d cases identical to the Linux build\n", family, identical, cases);
}

// 1 s of two tones a channel through the encoder and decoder in 20 ms
// frames; input frame n against output frame n + lookahead.
void check_opus_round_trip(Checks &checks, const SharedLibrary &library) {
  const auto enc_create =
      library.function<decltype(quorix_opus_enc_create)>("quorix_opus_enc_create");
  const auto encode = library.function<decltype(quorix_opus_enc_encode)>("quorix_opus_enc_encode");
  const auto lookahead =
      library.function<decltype(quorix_opus_enc_lookahead)>("quorix_opus_enc_lookahead");
  const auto enc_destroy =
      library.function<decltype(quorix_opus_enc_destroy)>("quorix_opus_enc_destroy");
  const auto dec_create = library.function<decltype(quorix_opus_create)>("quorix_opus_create");
  const auto decode = library.function<decltype(quorix_opus_decode)>("quorix_opus_decode");
  const auto dec_destroy = library.function<decltype(quorix_opus_destroy)>("quorix_opus_destroy");
  const auto scratch =
      library.function<decltype(quorix_opus_scratch_mode)>("quorix_opus_scratch_mode");
  if (!checks.expect(enc_create && encode && lookahead && enc_destroy && dec_create && decode &&
                         dec_destroy && scratch,
                     "opus: every export found"))
    return;
  checks.expect(std::strcmp(scratch(), "USE_ALLOCA") == 0, "opus: scratch mode USE_ALLOCA");
  constexpr int kRate = 48000, kFrame = 960, kFrames = kRate;
  std::vector<float> input(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    input[2 * i] =
        static_cast<float>(0.4 * std::sin(2 * kPi * 440 * t) + 0.2 * std::sin(2 * kPi * 1250 * t));
    input[2 * i + 1] =
        static_cast<float>(0.4 * std::sin(2 * kPi * 660 * t) + 0.2 * std::sin(2 * kPi * 2100 * t));
  }
  OpusEncoderHandle *encoder = enc_create(kRate, 2, 96000, 2049);
  OpusDecoderHandle *decoder = dec_create(kRate, 2);
  if (!checks.expect(encoder && decoder, "opus: encoder and decoder made")) return;
  std::vector<float> output, decoded(2 * kFrame);
  uint8_t packet[4000];
  bool every_packet = true;
  for (int at = 0; at + kFrame <= kFrames; at += kFrame) {
    const int32_t size = encode(encoder, &input[2 * at], kFrame, packet, sizeof packet);
    every_packet =
        every_packet && size > 0 && decode(decoder, packet, size, decoded.data(), kFrame) == kFrame;
    output.insert(output.end(), decoded.begin(), decoded.end());
  }
  checks.expect(every_packet, "opus: every 20 ms frame encoded and decoded whole");
  const size_t delay = static_cast<size_t>(lookahead(encoder));
  double signal = 0, noise = 0;
  for (size_t n = 4800; n + delay < output.size() / 2; ++n) {  // past the first 100 ms
    for (int c = 0; c < 2; ++c) {
      const double x = input[2 * n + c], e = output[2 * (n + delay) + c] - x;
      signal += x * x;
      noise += e * e;
    }
  }
  const double snr = 10 * std::log10(signal / noise);
  std::printf("opus: 96 kb/s stereo round trip, lookahead %zu frames, SNR %.1f dB\n", delay, snr);
  // At 96 kb/s libopus keeps these tones' waveform to about 35 dB.
  checks.expect(snr > 25, "opus: round trip SNR above 25 dB");
  enc_destroy(encoder);
  dec_destroy(decoder);
}

// Whether the library is still mapped in this process (asked on Windows
// only: the check mode runs under Wine).
bool library_mapped(const std::string &library_path) {
#ifdef _WIN32
  return GetModuleHandleA(library_path.c_str()) != nullptr;
#else
  (void)library_path;
  return false;
#endif
}

int check_against_reference(const std::string &library_path, const std::string &source_dir,
                            const std::string &reference_path, const std::string &def_path) {
  Checks checks;
  ReferenceBlocks reference;
  checks.expect(read_reference_file(reference_path, reference),
                "the Linux build's reference " + reference_path + " is there");

  SharedLibrary library(library_path);
  if (!checks.expect(library.loaded(), "LoadLibrary " + library_path)) return checks.finish();

  // A host that never used the encoder can unload the library for good.
  const auto i420 = library.function<decltype(quorix_i420_to_rgba)>("quorix_i420_to_rgba");
  uint8_t yuv[3] = {235, 128, 128}, rgba[4] = {};
  i420(&yuv[0], &yuv[1], &yuv[2], 0, 0, 0, 1, 1, rgba, 0, 0);
  library.close();
  checks.expect(!library_mapped(library_path), "unmapped by FreeLibrary before the worker ran");
  if (!checks.expect(library.open(library_path), "LoadLibrary again")) return checks.finish();

  int found = 0;
  const std::vector<std::string> exports = listed_exports(def_path);
  for (const std::string &name : exports)
    if (checks.expect(library.address(name.c_str()) != nullptr, "GetProcAddress " + name)) ++found;
  checks.expect(exports.size() > 10, "the module definition lists the exports");
  std::printf("exports: %d of %zu found by name\n", found, exports.size());

  check_opus_round_trip(checks, library);
  compare_cases(checks, "audio", reference, [&](const auto &sink) {
    checks.expect(run_audio_cases(library, source_dir, sink), "audio: every file and export");
  });
  const PixelApi pixels = pixel_api(library);
  if (checks.expect(pixels.complete(), "pixel: every converter found"))
    compare_cases(checks, "pixel (tier chosen by the DLL at run time)", reference,
                  [&](const auto &sink) { run_pixel_cases(pixels, sink); });
  check_version(checks, library);
  check_encoder_shim(checks, library);
  check_decoder_shim(checks, library);
  check_aac_shims(checks, library);

  // The worker has run: the library stays mapped after FreeLibrary, and a
  // second load gets the same, working library.
  library.close();
  checks.expect(library_mapped(library_path), "pinned once the encoder worker started");
  if (checks.expect(library.open(library_path), "LoadLibrary after FreeLibrary")) {
    const auto has_mft =
        library.function<decltype(quorix_shim_mfenc_has_mft)>("quorix_shim_mfenc_has_mft");
    const auto destroy =
        library.function<decltype(quorix_shim_mfenc_destroy)>("quorix_shim_mfenc_destroy");
    checks.expect(has_mft && destroy && destroy(nullptr) == 0, "the worker answers after reload");
  }
  return checks.finish();
}

}  // namespace
}  // namespace quorix::crosscheck

int main(int argc, char **argv) {
  using namespace quorix::crosscheck;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 5) return write_reference(argv[2], argv[3], argv[4]);
  if (mode == "check" && argc == 6)
    return check_against_reference(argv[2], argv[3], argv[4], argv[5]);
  if (mode == "aac-decode" && argc == 5) return check_aac_decode(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: %s write LIBRARY SOURCE_DIR REFERENCE\n"
               "       %s check LIBRARY SOURCE_DIR REFERENCE EXPORTS.def\n"
               "       %s aac-decode LIBRARY FILE.aac REFERENCE.f32\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
