/*
 * Reads H.264 and HEVC sequence parameter sets for the picture size, format, profile and colour.
 * find_sequence walks a configuration record or an Annex B stream and stops at the first unit its
 * codec's parser accepts; detect_annexb_codec tries both parsers on each unit instead. A parser
 * pulls fields from a BitReader in strict stream order, since one field misread shifts all that
 * follow, even those whose values are dropped. Errors gather in the reader's flag, which the
 * parsers test before they return a size and again before they keep the colour.
 */
#include "parameter_sets.h"

#include <algorithm>
#include <vector>

namespace quorix::cli {
namespace {

// The payload of a NAL unit without its emulation prevention bytes
// (00 00 03 -> 00 00), read bit by bit, most significant first. Reading past
// the end sets `overrun` and yields zeros, so a parse checks once at the end.
class BitReader {
 public:
  // The zero count restarts after a dropped byte, so 00 00 03 00 00 03 01 becomes 00 00 00 00 01,
  // with both 03 bytes removed.
  BitReader(const uint8_t *data, size_t size) {
    bytes_.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      bytes_.push_back(data[i]);
    }
  }

  // Holds for counts up to 32, the width of the result; a count of 0 gives 0. With the byte A0
  // (1010 0000) next, bits(3) returns 5.
  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) {
        overrun_ = true;
        value <<= 1;
        continue;
      }
      value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    return value;
  }
  bool flag() { return bits(1) != 0; }
  // Landing exactly on the end is no error; the next read from there is.
  void skip(size_t count) {
    position_ += count;
    if (position_ > bytes_.size() * 8) overrun_ = true;
  }
  // Exp-Golomb codes of at most 32 bits of value.
  uint32_t ue() {
    // Leading zeros give the number of bits after the first 1. For 00101 there are two zeros and
    // the last two bits are 1, so the value is 4 - 1 + 1 = 4. With 31 zeros at most, the result
    // stays below 2^32.
    int zeros = 0;
    while (!overrun_ && bits(1) == 0) {
      if (++zeros > 31) {
        overrun_ = true;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
  }
  // Odd codes are positive and even ones negative or zero: 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2.
  int32_t se() {
    const uint32_t code = ue();
    return code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  // A value that must not exceed `limit`; a larger one marks the set bad.
  uint32_t ue_at_most(uint32_t limit) {
    // The value is returned even when it is too large; callers learn of that from failed().
    const uint32_t value = ue();
    if (value > limit) overrun_ = true;
    return value;
  }
  bool failed() const { return overrun_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

// The VUI fields both codecs share, up to the chroma location.
void read_vui_colour(BitReader &in, SequenceFacts &facts) {
  if (in.flag()) {  // aspect_ratio_info_present_flag
    constexpr int kSar[][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                               {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                               {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
    // 255 means that an explicit width and height follow, 16 bits each. Smaller values index the
    // table, so 14 gives 4:3, and values in between leave the aspect as it was.
    const uint32_t idc = in.bits(8);
    if (idc == 255) {
      facts.sar_num = static_cast<int>(in.bits(16));
      facts.sar_den = static_cast<int>(in.bits(16));
    } else if (idc < sizeof kSar / sizeof kSar[0]) {
      facts.sar_num = kSar[idc][0];
      facts.sar_den = kSar[idc][1];
    }
  }
  if (in.flag()) in.skip(1);  // overscan_info_present_flag, overscan_appropriate_flag
  if (in.flag()) {            // video_signal_type_present_flag
    in.skip(3);               // video_format
    facts.full_range = static_cast<int>(in.bits(1));
    if (in.flag()) {  // colour_description_present_flag
      facts.colour_primaries = static_cast<int>(in.bits(8));
      facts.transfer_characteristics = static_cast<int>(in.bits(8));
      facts.matrix_coefficients = static_cast<int>(in.bits(8));
    }
  }
}

// The cropping window in luma samples, from offsets in units of
// (unit_x, unit_y); a window that leaves nothing is ignored.
void apply_crop(SequenceFacts &facts, uint32_t left, uint32_t right, uint32_t top, uint32_t bottom,
                int unit_x, int unit_y) {
  // Worked in 64 bits, because the sum of two 32-bit offsets times the unit can exceed 32. With a
  // coded height of 1088, a bottom offset of 4 and a unit of 2, the height is 1088 - 8 = 1080.
  const int64_t width = facts.coded_width - int64_t{unit_x} * (int64_t{left} + right);
  const int64_t height = facts.coded_height - int64_t{unit_y} * (int64_t{top} + bottom);
  facts.width = width > 0 ? static_cast<int>(width) : facts.coded_width;
  facts.height = height > 0 ? static_cast<int>(height) : facts.coded_height;
}

std::string h264_profile_name(int idc, uint32_t constraints) {
  // constraint_set0_flag is the top bit of this byte, so 0x40 is set 1 and 0x10 is set 3. Profile
  // 66 with 0x40 set is Constrained Baseline.
  const bool set1 = constraints & 0x40, set3 = constraints & 0x10;
  switch (idc) {
    case 66:
      return set1 ? "Constrained Baseline" : "Baseline";
    case 77:
      return "Main";
    case 88:
      return "Extended";
    case 100:
      return "High";
    case 110:
      return set3 ? "High 10 Intra" : "High 10";
    case 122:
      return set3 ? "High 4:2:2 Intra" : "High 4:2:2";
    case 244:
      return set3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
    case 44:
      return "CAVLC 4:4:4 Intra";
    case 83:
    case 86:
      return "Scalable";
    case 118:
    case 128:
    case 134:
      return "Multiview";
    default:
      return "profile " + std::to_string(idc);
  }
}

// The profiles whose set carries the chroma format, bit depths and scaling lists right after its
// id. A profile wrongly in or out of this list would put every later field at the wrong bit.
bool h264_has_chroma_fields(int idc) {
  for (int high : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
    if (idc == high) return true;
  return false;
}

void skip_h264_scaling_list(BitReader &in, int size) {
  // Each value is coded as a difference from the last one. A next of 0 ends the coded part, and
  // the remaining entries read no bits: a first difference of -8 gives (8 - 8 + 256) % 256 = 0, so
  // nothing more is read.
  int last = 8, next = 8;
  for (int j = 0; j < size && !in.failed(); ++j) {
    if (next != 0) next = (last + in.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// The chroma format and luma depth must be in facts already, as profile 4 is named from them:
// 4:2:2 at 10 bits gives "Main 4:2:2 10 (range extensions)".
std::string hevc_profile_name(const SequenceFacts &facts, int idc) {
  switch (idc) {
    case 1:
      return "Main";
    case 2:
      return "Main 10";
    case 3:
      return "Main Still Picture";
    case 4: {
      // The range extensions name their format.
      if (facts.chroma_format_idc == 0)
        return "Monochrome" + (facts.bit_depth_luma > 8 ? " " + std::to_string(facts.bit_depth_luma)
                                                        : std::string());
      std::string name = "Main";
      if (facts.chroma_format_idc != 1) name += " " + facts.chroma_format();
      if (facts.bit_depth_luma > 8) name += " " + std::to_string(facts.bit_depth_luma);
      return name + " (range extensions)";
    }
    case 5:
      return "High Throughput";
    case 9:
      return "Screen Content Coding";
    default:
      return "profile " + std::to_string(idc);
  }
}

// Leaves the reader just past the whole structure, whatever sub-layers it holds, and hands back
// the general profile and its compatibility flags.
void skip_hevc_profile_tier_level(BitReader &in, uint32_t max_sub_layers_minus1, int &profile_idc,
                                  uint32_t &compatibility) {
  in.skip(2 + 1);  // general_profile_space, general_tier_flag
  profile_idc = static_cast<int>(in.bits(5));
  compatibility = in.bits(32);
  in.skip(4 + 43 + 1);  // source flags, constraint flags, inbld / reserved
  in.skip(8);           // general_level_idc
  bool profile_present[8] = {}, level_present[8] = {};
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    profile_present[i] = in.flag();
    level_present[i] = in.flag();
  }
  // The presence flags are padded to eight pairs as soon as there is one sub-layer: with a count
  // of 2, two pairs are read and six skipped, 16 bits in all.
  if (max_sub_layers_minus1 > 0)
    for (uint32_t i = max_sub_layers_minus1; i < 8; ++i) in.skip(2);
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    // A sub-layer repeats the general fields without the level: 2 + 1 + 5 + 32 + 4 + 43 + 1 = 88
    // bits.
    if (profile_present[i]) in.skip(88);
    if (level_present[i]) in.skip(8);
  }
}

void skip_hevc_scaling_list_data(BitReader &in) {
  // The largest size, size_id 3, codes only matrices 0 and 3, hence the step of 3.
  for (int size_id = 0; size_id < 4; ++size_id)
    for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
      if (!in.flag()) {  // scaling_list_pred_mode_flag
        in.ue();         // scaling_list_pred_matrix_id_delta
        continue;
      }
      // 16 for the smallest size and 64 for the others: 1 << 4, 1 << 6, then 1 << 8 and 1 << 10
      // held to 64.
      const int coefficients = std::min(64, 1 << (4 + (size_id << 1)));
      if (size_id > 1) in.se();  // scaling_list_dc_coef_minus8
      for (int i = 0; i < coefficients && !in.failed(); ++i) in.se();
    }
}

// The short-term reference picture sets of an SPS; each set's number of
// pictures is kept, as a later set may be predicted from the one before it.
bool skip_hevc_short_term_sets(BitReader &in, uint32_t count) {
  std::vector<uint32_t> pictures(count, 0);
  for (uint32_t index = 0; index < count && !in.failed(); ++index) {
    // The first set has nothing to be predicted from, so no flag is coded for it and none may be
    // read.
    if (index != 0 && in.flag()) {  // inter_ref_pic_set_prediction_flag
      in.skip(1);                   // delta_rps_sign
      in.ue();                      // abs_delta_rps_minus1
      uint32_t used = 0;
      // One entry for each picture of the set before, plus one for that set's own position, hence
      // <=.
      for (uint32_t j = 0; j <= pictures[index - 1] && !in.failed(); ++j) {
        const bool used_by_current = in.flag();
        // The second flag is coded only when the first is 0, which the short circuit follows.
        // After a set of two pictures, the bits 1, 01, 00 make three entries and keep two.
        if (used_by_current || in.flag()) ++used;  // use_delta_flag
      }
      pictures[index] = used;
    } else {
      const uint32_t negative = in.ue_at_most(16), positive = in.ue_at_most(16);
      for (uint32_t j = 0; j < negative + positive && !in.failed(); ++j) {
        in.ue();  // delta_poc_sN_minus1
        in.skip(1);
      }
      pictures[index] = negative + positive;
    }
    // A predicted set can hold one picture more than its source, so the count is bounded here
    // before the next set loops over it.
    if (pictures[index] > 32) return false;
  }
  return !in.failed();
}

// A set cut short after its size still tells the format; what came after
// it (the VUI) is then left unknown.
std::optional<SequenceFacts> sized(const SequenceFacts &facts) {
  if (facts.coded_width <= 0 || facts.coded_height <= 0) return std::nullopt;
  return facts;
}

// NAL units of an Annex B byte range, each without its start code.
template <typename Visit>
void for_each_nal(const uint8_t *data, size_t size, Visit visit) {
  // Calls visit for each unit that is not empty, so a visitor may read its first byte; a visitor
  // returning true ends the walk.
  size_t at = 0;
  auto next_start = [&](size_t from) {
    // Written as i + 3 <= size because size - 3 would wrap for inputs under three bytes.
    for (size_t i = from; i + 3 <= size; ++i)
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
  };
  at = next_start(0);
  while (at < size) {
    const size_t begin = at + 3;
    size_t end = next_start(begin);
    // Kept before the zeros are trimmed, so the walk resumes at the start code itself. In 67 AA 00
    // 00 00 01 68 the code is found at offset 3; the zero at offset 2 is trimmed from the first
    // unit, leaving 67 AA.
    const size_t following = end;
    while (end > begin && data[end - 1] == 0) --end;  // trailing zeros, a 4-byte start code
    if (end > begin && visit(data + begin, end - begin)) return;
    at = following;
  }
}

bool is_h264_sps(const uint8_t *nal, size_t size) {
  // The mask keeps the forbidden bit and the five type bits and drops nal_ref_idc, so 67 and 27
  // both match.
  return size > 1 && (nal[0] & 0x9f) == 7;
}

bool is_hevc_sps(const uint8_t *nal, size_t size) {
  // The type lies in bits 1 to 6: 42 >> 1 is 33 in decimal. The 0x81 mask also wants the forbidden
  // bit and the top bit of the layer id to be 0.
  return size > 2 && (nal[0] & 0x81) == 0 && ((nal[0] >> 1) & 0x3f) == 33;
}

}  // namespace

const char *codec_name(VideoCodecKind codec) {
  return codec == VideoCodecKind::kHevc ? "HEVC" : "H.264";
}

std::string SequenceFacts::chroma_format() const {
  switch (chroma_format_idc) {
    case 0:
      return "4:0:0";
    case 2:
      return "4:2:2";
    case 3:
      return "4:4:4";
    default:
      return "4:2:0";
  }
}

std::string SequenceFacts::describe() const {
  std::string depth = std::to_string(bit_depth_luma);
  // The chroma depth is shown only when it differs and there is chroma: 10 over 8 gives
  // "10/8-bit". The size that follows is the cropped one.
  if (bit_depth_chroma != bit_depth_luma && chroma_format_idc != 0)
    depth += "/" + std::to_string(bit_depth_chroma);
  return profile + ", " + depth + "-bit " + chroma_format() + ", " + std::to_string(width) + "x" +
         std::to_string(height);
}

// All fields up to the coded size must read, or nothing is returned. Cropping and colour come
// after it and are added only when they read whole.
std::optional<SequenceFacts> parse_h264_sps(const uint8_t *nal, size_t size) {
  if (!is_h264_sps(nal, size)) return std::nullopt;
  BitReader in(nal + 1, size - 1);
  SequenceFacts facts;
  facts.codec = VideoCodecKind::kH264;
  facts.profile_idc = static_cast<int>(in.bits(8));
  const uint32_t constraints = in.bits(8);
  in.skip(8);  // level_idc
  in.ue_at_most(31);
  bool separate_planes = false;
  if (h264_has_chroma_fields(facts.profile_idc)) {
    facts.chroma_format_idc = static_cast<int>(in.ue_at_most(3));
    if (facts.chroma_format_idc == 3) separate_planes = in.flag();
    facts.bit_depth_luma = 8 + static_cast<int>(in.ue_at_most(6));
    facts.bit_depth_chroma = 8 + static_cast<int>(in.ue_at_most(6));
    in.skip(1);       // qpprime_y_zero_transform_bypass_flag
    if (in.flag()) {  // seq_scaling_matrix_present_flag
      // 4:4:4 has lists for both chroma planes at 8x8 too, so 12 and not 8. The first six are 4x4
      // with 16 entries, the rest 8x8 with 64.
      const int lists = facts.chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists && !in.failed(); ++i)
        if (in.flag()) skip_h264_scaling_list(in, i < 6 ? 16 : 64);
    }
  }
  facts.profile = h264_profile_name(facts.profile_idc, constraints);
  in.ue_at_most(12);  // log2_max_frame_num_minus4
  // Types 0 and 1 each have fields of their own to step over; type 2 has none.
  const uint32_t poc_type = in.ue_at_most(2);
  if (poc_type == 0) {
    in.ue_at_most(12);
  } else if (poc_type == 1) {
    in.skip(1);
    in.se();
    in.se();
    const uint32_t cycle = in.ue_at_most(255);
    for (uint32_t i = 0; i < cycle && !in.failed(); ++i) in.se();
  }
  in.ue();     // max_num_ref_frames
  in.skip(1);  // gaps_in_frame_num_value_allowed_flag
  const uint32_t width_mbs = in.ue_at_most(1023) + 1;
  const uint32_t height_units = in.ue_at_most(1023) + 1;
  const bool frame_mbs_only = in.flag();
  if (!frame_mbs_only) in.skip(1);  // mb_adaptive_frame_field_flag
  in.skip(1);                       // direct_8x8_inference_flag
  if (in.failed()) return std::nullopt;
  facts.coded_width = static_cast<int>(width_mbs * 16);
  // Without frame_mbs_only a height unit covers two rows of macroblocks: 68 units of 16 lines and
  // 34 units of 32 both give 1088.
  facts.coded_height = static_cast<int>(height_units * 16 * (frame_mbs_only ? 1 : 2));
  facts.width = facts.coded_width;
  facts.height = facts.coded_height;
  if (in.flag()) {  // frame_cropping_flag
    // Declarators are evaluated left to right, so the reads follow the stream; as arguments of one
    // call their order would not be fixed.
    const uint32_t left = in.ue(), right = in.ue(), top = in.ue(), bottom = in.ue();
    // Separately coded planes crop in luma samples, as monochrome does. For 4:2:0 the units are 2
    // by 2, and field coding doubles the vertical one to 4.
    const int array_type = separate_planes ? 0 : facts.chroma_format_idc;
    const int unit_x = array_type == 1 || array_type == 2 ? 2 : 1;
    const int unit_y = (array_type == 1 ? 2 : 1) * (frame_mbs_only ? 1 : 2);
    if (!in.failed()) apply_crop(facts, left, right, top, bottom, unit_x, unit_y);
  }
  if (!in.failed() && in.flag()) {
    // The colour is read into a copy, so a VUI cut short leaves no half-read values in the result.
    SequenceFacts with_vui = facts;
    read_vui_colour(in, with_vui);
    if (!in.failed()) facts = with_vui;
  }
  return sized(facts);
}

std::optional<SequenceFacts> parse_hevc_sps(const uint8_t *nal, size_t size) {
  if (!is_hevc_sps(nal, size)) return std::nullopt;
  BitReader in(nal + 2, size - 2);
  SequenceFacts facts;
  facts.codec = VideoCodecKind::kHevc;
  in.skip(4);  // sps_video_parameter_set_id
  const uint32_t max_sub_layers_minus1 = in.bits(3);
  // Besides rejecting a bad set, this keeps the sub-layer loops within their arrays of eight.
  if (max_sub_layers_minus1 > 6) return std::nullopt;
  in.skip(1);  // sps_temporal_id_nesting_flag
  // Flag 0 lands in the top bit, so profile j is bit 31 - j: Main 10, profile 2, is bit 29.
  uint32_t compatibility = 0;
  skip_hevc_profile_tier_level(in, max_sub_layers_minus1, facts.profile_idc, compatibility);
  // A profile of 0 is named by the first compatible profile.
  for (int j = 1; facts.profile_idc == 0 && j < 32; ++j)
    if (compatibility & (1u << (31 - j))) facts.profile_idc = j;
  in.ue_at_most(15);  // sps_seq_parameter_set_id
  facts.chroma_format_idc = static_cast<int>(in.ue_at_most(3));
  bool separate_planes = false;
  if (facts.chroma_format_idc == 3) separate_planes = in.flag();
  facts.coded_width = static_cast<int>(in.ue_at_most(16888));
  facts.coded_height = static_cast<int>(in.ue_at_most(16888));
  uint32_t crop[4] = {};
  // The offsets are read here to keep the stream order, but applied only once the reader is known
  // not to have failed.
  const bool cropped = in.flag();
  if (cropped)
    for (uint32_t &offset : crop) offset = in.ue();
  facts.bit_depth_luma = 8 + static_cast<int>(in.ue_at_most(8));
  facts.bit_depth_chroma = 8 + static_cast<int>(in.ue_at_most(8));
  if (in.failed()) return std::nullopt;
  facts.width = facts.coded_width;
  facts.height = facts.coded_height;
  const int array_type = separate_planes ? 0 : facts.chroma_format_idc;
  if (cropped)
    apply_crop(facts, crop[0], crop[1], crop[2], crop[3],
               array_type == 1 || array_type == 2 ? 2 : 1, array_type == 1 ? 2 : 1);
  facts.profile = hevc_profile_name(facts, facts.profile_idc);

  // On to the VUI, through everything in between.
  SequenceFacts with_vui = facts;
  // Kept for the long-term pictures below, whose entries take this many bits plus one flag: a
  // coded 4 gives 8, so 9 bits each.
  const uint32_t log2_max_poc_lsb = in.ue_at_most(12) + 4;
  const bool all_layers = in.flag();  // sps_sub_layer_ordering_info_present_flag
  // Without the flag only the top sub-layer is coded: for a maximum of 2 that is one group of
  // three values, not three groups.
  for (uint32_t i = all_layers ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
    in.ue();
    in.ue();
    in.ue();
  }
  for (int i = 0; i < 6; ++i) in.ue();  // block sizes and transform hierarchy depths
  // The second flag, which says that list data follows, is present only when the first is set.
  if (in.flag() && in.flag()) skip_hevc_scaling_list_data(in);
  in.skip(2);       // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (in.flag()) {  // pcm_enabled_flag
    in.skip(8);
    in.ue();
    in.ue();
    in.skip(1);
  }
  // The size and format are already certain here, so a failure costs only the colour.
  if (!skip_hevc_short_term_sets(in, in.ue_at_most(64))) return sized(facts);
  if (in.flag()) {  // long_term_ref_pics_present_flag
    const uint32_t count = in.ue_at_most(32);
    for (uint32_t i = 0; i < count; ++i) in.skip(log2_max_poc_lsb + 1);
  }
  in.skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  if (!in.failed() && in.flag()) read_vui_colour(in, with_vui);
  return sized(in.failed() ? facts : with_vui);
}

std::optional<SequenceFacts> find_sequence(VideoCodecKind codec, const uint8_t *data, size_t size) {
  if (!data || size < 4) return std::nullopt;
  std::optional<SequenceFacts> found;
  // Returns true on success, which ends the Annex B walk; a unit that does not parse leaves found
  // empty.
  const auto parse = [&](const uint8_t *nal, size_t length) {
    found =
        codec == VideoCodecKind::kHevc ? parse_hevc_sps(nal, length) : parse_h264_sps(nal, length);
    return found.has_value();
  };
  // avcC / hvcC: a version byte of 1, then length-prefixed parameter sets.
  if (data[0] == 1) {
    if (codec == VideoCodecKind::kH264 && size > 8) {
      // The number of sequence sets is in the low five bits of byte 5, and the first length
      // follows at byte 6.
      size_t at = 6;
      const int sets = data[5] & 0x1f;
      for (int i = 0; i < sets && at + 2 <= size; ++i) {
        // Lengths are big-endian: 00 1C is 28 bytes.
        const size_t length = size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        // Compared with what is left, so the unit passed on lies wholly inside the data.
        if (length > size - at) break;
        if (parse(data + at, length)) return found;
        at += length;
      }
    } else if (codec == VideoCodecKind::kHevc && size > 23) {
      // Byte 22 counts the arrays. Each opens with a type byte and a two-byte unit count; the type
      // is not tested, because the parser rejects other units by their own header.
      size_t at = 23;
      const int arrays = data[22];
      for (int a = 0; a < arrays && at + 3 <= size; ++a) {
        const int nals = data[at + 1] << 8 | data[at + 2];
        at += 3;
        for (int i = 0; i < nals && at + 2 <= size; ++i) {
          const size_t length = size_t{data[at]} << 8 | data[at + 1];
          at += 2;
          if (length > size - at) return std::nullopt;
          if (parse(data + at, length)) return found;
          at += length;
        }
      }
    }
    return std::nullopt;
  }
  for_each_nal(data, size, parse);
  return found;
}

std::vector<uint8_t> parameter_set_units(VideoCodecKind codec, const uint8_t *data, size_t size) {
  std::vector<uint8_t> sets;
  for_each_nal(data, size, [&](const uint8_t *nal, size_t length) {
    // Picks VPS, SPS and PPS for HEVC (32 to 34), and SPS and PPS for H.264 (7 and 8). Repeated
    // sets are copied each time they occur.
    const int type = codec == VideoCodecKind::kHevc ? (nal[0] >> 1) & 0x3f : nal[0] & 0x1f;
    const bool wanted =
        codec == VideoCodecKind::kHevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
    if (wanted) {
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), nal, nal + length);
    }
    // Returning false carries the walk on to the end of the data.
    return false;
  });
  return sets;
}

std::optional<VideoCodecKind> detect_annexb_codec(const uint8_t *data, size_t size) {
  // A start code first, after any leading zero bytes.
  size_t zeros = 0;
  while (zeros < size && data[zeros] == 0) ++zeros;
  // Needs at least 00 00 01 at the front; input of zeros alone runs to the end and is refused.
  if (zeros < 2 || zeros >= size || data[zeros] != 1) return std::nullopt;
  std::optional<VideoCodecKind> found;
  for_each_nal(data, size, [&](const uint8_t *nal, size_t length) {
    // One unit cannot pass both header tests: an H.264 type of 7 has its lowest bit set, and the
    // HEVC test wants that bit clear.
    if (parse_h264_sps(nal, length))
      found = VideoCodecKind::kH264;
    else if (parse_hevc_sps(nal, length))
      found = VideoCodecKind::kHevc;
    return found.has_value();
  });
  return found;
}

}  // namespace quorix::cli
