/*
 * Turns a source of access units into written pictures by driving one decoder handle through the
 * library's exported functions. decode_video describes the stream in the summary, refuses what the
 * platform cannot take, creates the decoder, times the run, and then finishes or discards the
 * output. In between, run_decoder alternates between sending a unit and letting FrameSink collect
 * the pictures that are ready, and drains the decoder once the input ends. They all share one
 * DecodeSummary, whose counters serve the picture limit, the error messages and the progress
 * display as well as the final report.
 */
#include "cmd_decode_video_session.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "cli_util.h"
#include "platform/d3d11.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

// Ties the handle to a unique_ptr, so each return from decode_video after creation destroys it.
struct DecoderDeleter {
  void operator()(VideoDecoderShim *decoder) const { quorix_shim_mfdec_destroy(decoder); }
};
using Decoder = std::unique_ptr<VideoDecoderShim, DecoderDeleter>;

// Takes the frames the decoder hands out, writes their display areas.
class FrameSink {
 public:
  // Keeps a raw handle and references, so the decoder, writer, options and summary must all
  // outlive the sink.
  FrameSink(VideoDecoderShim *decoder, DecodedFrameWriter &writer, const DecodeOptions &options,
            DecodeSummary &summary)
      : decoder_(decoder), writer_(writer), options_(options), summary_(summary) {}

  // A negative limit never counts as reached. The count is of pictures written, not units sent.
  bool full() const { return options_.max_frames >= 0 && summary_.frames >= options_.max_frames; }

  // Receives until receive answers 0 (or the limit is met); false on an error.
  bool take_ready() {
    // The limit is tested before each receive, so with a limit of 1 the loop ends after the first
    // write without taking a second picture.
    while (!full()) {
      DecodedVideoFrame frame{};
      const int32_t result = quorix_shim_mfdec_receive(decoder_, &frame);
      if (result == 0) return true;
      if (result < 0) {
        error("receive failed");
        return false;
      }
      const bool written = write(frame);
      // The frame is given back before the write result is looked at, so a failed write does not
      // leave it held.
      quorix_shim_mfdec_release_frame(decoder_, frame.shared_handle, frame.texture);
      if (!written) return false;
    }
    return true;
  }

 private:
  bool write(const DecodedVideoFrame &frame) {
    D3D11_TEXTURE2D_DESC desc{};
    static_cast<ID3D11Texture2D *>(frame.texture)->GetDesc(&desc);
    // Compared before the fields below are overwritten, and skipped for the first picture, which
    // has no predecessor. Display sizes A, A, B, B, A count as two changes.
    if (summary_.frames > 0 &&
        (frame.width != summary_.display_width || frame.height != summary_.display_height))
      ++summary_.size_changes;
    summary_.texture_width = static_cast<int>(desc.Width);
    summary_.texture_height = static_cast<int>(desc.Height);
    summary_.display_width = frame.width;
    summary_.display_height = frame.height;
    summary_.crop_x = frame.crop_x;
    summary_.crop_y = frame.crop_y;
    // A full luma plane plus half as many chroma rows, rounded up: 320x240 needs 320 * (240 + 120)
    // = 115200 bytes, and 321x241 needs 321 * (241 + 121) = 116202.
    nv12_.resize(static_cast<size_t>(frame.width) * (frame.height + (frame.height + 1) / 2));
    const int32_t mapped = quorix_shim_mfdec_map_nv12_region(
        decoder_, frame.texture, frame.crop_x, frame.crop_y, frame.width, frame.height,
        nv12_.data(), static_cast<int32_t>(nv12_.size()));
    // Only a result equal to the whole buffer counts as success; a short count or a negative code
    // fails and is shown in the message.
    if (mapped != static_cast<int32_t>(nv12_.size())) {
      error("cannot read picture " + std::to_string(summary_.frames) + " back (" +
            std::to_string(mapped) + ")");
      return false;
    }
    if (!writer_.write(nv12_, frame.width, frame.height)) return false;
    // Counted only once the writer has taken the picture, so until then the value doubles as the
    // zero-based number of the current picture.
    ++summary_.frames;
    return true;
  }

  VideoDecoderShim *decoder_;
  DecodedFrameWriter &writer_;
  const DecodeOptions &options_;
  DecodeSummary &summary_;
  // A member, so that pictures of the same size reuse one allocation.
  std::vector<uint8_t> nv12_;
};

bool run_decoder(VideoDecoderShim *decoder, AccessUnitSource &source, DecodedFrameWriter &writer,
                 const DecodeOptions &options, DecodeSummary &summary, bool show_progress) {
  FrameSink sink(decoder, writer, options, summary);
  // Takes the smaller of the source's hint and the limit, where a hint of 0 counts as unknown:
  // hint 300 with limit 50 gives 50, hint 0 with limit 50 gives 50, hint 30 with limit 50 stays
  // 30.
  int64_t expected = source.facts().frames_hint;
  if (options.max_frames > 0 && (expected == 0 || options.max_frames < expected))
    expected = options.max_frames;
  Progress progress("decoding", show_progress ? expected : -1, "frames");
  AccessUnit unit;
  // The limit is tested first, so no further unit is read from the source once enough pictures are
  // written.
  while (!sink.full() && source.next(unit)) {
    if (quorix_shim_mfdec_send(decoder, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()),
                               unit.timestamp_us, unit.key ? 1 : 0) < 0) {
      error("access unit " + std::to_string(summary.units) + " was refused");
      return false;
    }
    // Raised only after the unit was accepted, so the refusal message above names its zero-based
    // position.
    ++summary.units;
    if (!sink.take_ready()) return false;
    progress.update(summary.frames);
  }
  summary.stopped_at_limit = sink.full();
  // Draining brings out the pictures the decoder still holds; once the limit is met they are not
  // wanted.
  if (!summary.stopped_at_limit) {
    quorix_shim_mfdec_drain(decoder);
    if (!sink.take_ready()) return false;
    progress.update(summary.frames);
  }
  // The limit can also be reached during the drain. Recording that keeps report_skipped from
  // counting the remaining units as lost.
  summary.stopped_at_limit = summary.stopped_at_limit || sink.full();
  summary.damaged_packets = source.damaged_packets();
  // next() ends the loop in the same way for a finished and a broken input, so the difference
  // travels in this text. The run still succeeds and keeps the pictures decoded so far.
  summary.read_error = source.read_error();
  return true;
}

}  // namespace

void DecodeSummary::print(FILE *out, const char *indent) const {
  std::fprintf(out, "%sdecoder: %s (%s)\n", indent, decoder ? decoder->name.c_str() : "(unknown)",
               decoder ? (decoder->hardware ? "hardware" : "software") : "?");
  std::fprintf(out, "%sinput: %s, %lld access unit%s\n", indent, input.c_str(),
               static_cast<long long>(units), units == 1 ? "" : "s");
  if (!note.empty()) std::fprintf(out, "%snote: %s\n", indent, note.c_str());
  std::fprintf(out, "%sstream: %s\n", indent, stream.c_str());
  std::fprintf(out, "%scolour: %s\n", indent, colour.c_str());
  std::fprintf(out, "%sframes: %lld -> %s\n", indent, static_cast<long long>(frames),
               output.c_str());
  // Without a picture the size fields are still zero, so the line is left out.
  if (frames > 0)
    std::fprintf(out, "%ssize: display %dx%d at crop %d,%d in %dx%d textures%s\n", indent,
                 display_width, display_height, crop_x, crop_y, texture_width, texture_height,
                 size_changes ? " (last picture; the size changed)" : "");
  std::fprintf(out, "%sspeed: %.1f frames/s (%.2f s)\n", indent,
               seconds > 0 ? static_cast<double>(frames) / seconds : 0.0, seconds);
}

std::string unsupported_reason(const SequenceFacts &sequence) {
  std::vector<std::string> reasons;
  if (sequence.bit_depth_luma != 8 || sequence.bit_depth_chroma != 8)
    reasons.push_back(std::to_string(std::max(sequence.bit_depth_luma, sequence.bit_depth_chroma)) +
                      "-bit samples");
  if (sequence.chroma_format_idc != 1)
    reasons.push_back(sequence.chroma_format() +
                      (sequence.chroma_format_idc == 0 ? " (monochrome)" : " chroma"));
  // The limit applies to the number of pixels, not to each side: 2304x4096 passes, while 5120x2880
  // has 14745600 against 9437184 and is refused. The product is taken in 64 bits so that large
  // sizes cannot overflow an int.
  if (int64_t{sequence.coded_width} * sequence.coded_height > kMaxDecodedPixels)
    reasons.push_back(std::to_string(sequence.coded_width) + "x" +
                      std::to_string(sequence.coded_height) + " pictures");
  std::string text;
  // Joins the reasons as a phrase that fits after "not": two give "10-bit samples or 4:2:2
  // chroma", and with three the first two are separated by a comma.
  for (size_t i = 0; i < reasons.size(); ++i)
    text += (i == 0 ? "" : i + 1 == reasons.size() ? " or " : ", ") + reasons[i];
  return text;
}

bool decode_video(AccessUnitSource &source, DecodedFrameWriter &writer,
                  const DecodeOptions &options, DecodeSummary &summary, bool show_progress) {
  const StreamFacts &facts = source.facts();
  const int32_t codec = static_cast<int32_t>(facts.codec);
  // The descriptive fields are filled before any refusal, because the refusal message below quotes
  // summary.stream.
  summary.decoder = expected_decoder(codec);
  summary.input = facts.container + " " + codec_name(facts.codec);
  summary.output = writer.kind();
  summary.note = facts.note;
  summary.stream = facts.sequence
                       ? std::string(codec_name(facts.codec)) + " " + facts.sequence->describe()
                       : "no sequence parameter set found before the pictures";
  summary.colour = writer.colour_use();
  // What the platform's decoders cannot take is refused before a decoder
  // is made, with its reason, rather than decoded to nothing.
  if (facts.sequence) {
    if (const std::string reason = unsupported_reason(*facts.sequence); !reason.empty()) {
      error(summary.stream +
            " is not supported: the platform's decoders take 8-bit 4:2:0 "
            "pictures of up to 4096x2304 (" +
            std::to_string(kMaxDecodedPixels) + " pixels), not " + reason);
      return false;
    }
  }
  // A hardware listing ends the run when software was demanded. An empty listing passes, and
  // creating the decoder then settles the matter.
  if (options.software && summary.decoder && summary.decoder->hardware) {
    error("--software: the platform still offered a hardware decoder");
    return false;
  }
  Decoder decoder(
      quorix_shim_mfdec_create(nullptr, codec, nullptr, nullptr, facts.width, facts.height));
  if (!decoder) {
    error(std::string("no decoder for ") + codec_name(facts.codec));
    return false;
  }
  // The time covers reading, decoding, copying back and writing, but neither the creation of the
  // decoder nor finish(), so the printed speed is that of the whole loop.
  const auto start = std::chrono::steady_clock::now();
  const bool decoded = run_decoder(decoder.get(), source, writer, options, summary, show_progress);
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Without a picture nothing is kept: the caller says why and discards.
  if (!decoded || (summary.frames > 0 && !writer.finish())) {
    writer.discard();
    return false;
  }
  return true;
}

}  // namespace quorix::cli
