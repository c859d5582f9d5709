#include "platform/codecs/annexb.h"

namespace platform::codecs {
namespace {

// Offset of the next 00 00 01 at or after `from`, or size when none.
size_t find_three_byte_start(std::span<const uint8_t> s, size_t from) {
  for (size_t i = from; i + 2 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i;
  }
  return s.size();
}

int nal_type_of(VideoCodec codec, uint8_t header) {
  return codec == VideoCodec::kHevc ? (header >> 1) & 0x3F : header & 0x1F;
}

}  // namespace

std::vector<NalUnit> split_annexb(VideoCodec codec, std::span<const uint8_t> stream) {
  std::vector<NalUnit> units;
  size_t code = find_three_byte_start(stream, 0);
  while (code < stream.size()) {
    NalUnit unit;
    // A zero byte before 00 00 01 belongs to a four-byte start code.
    unit.start = (code > 0 && stream[code - 1] == 0) ? code - 1 : code;
    unit.payload = code + 3;
    size_t next = find_three_byte_start(stream, unit.payload);
    size_t end = next;
    // Trailing zero bytes before the next start code belong to it (four-byte
    // codes) or are padding; they are not part of this unit.
    while (next < stream.size() && end > unit.payload && stream[end - 1] == 0) --end;
    unit.end = next < stream.size() ? end : stream.size();
    if (unit.payload < stream.size()) unit.type = nal_type_of(codec, stream[unit.payload]);
    units.push_back(unit);
    code = next;
  }
  return units;
}

bool is_parameter_set(VideoCodec codec, int nal_type) {
  if (codec == VideoCodec::kHevc) return nal_type >= 32 && nal_type <= 34;
  return nal_type == 7 || nal_type == 8;
}

std::vector<uint8_t> leading_parameter_sets(VideoCodec codec, std::span<const uint8_t> stream) {
  std::vector<uint8_t> out;
  for (const NalUnit &unit : split_annexb(codec, stream)) {
    if (!is_parameter_set(codec, unit.type)) break;
    out.insert(out.end(), stream.begin() + unit.start, stream.begin() + unit.end);
  }
  return out;
}

std::vector<uint8_t> parameter_sets(VideoCodec codec, std::span<const uint8_t> stream) {
  std::vector<uint8_t> out;
  for (const NalUnit &unit : split_annexb(codec, stream)) {
    if (!is_parameter_set(codec, unit.type)) continue;
    out.insert(out.end(), stream.begin() + unit.start, stream.begin() + unit.end);
  }
  return out;
}

}  // namespace platform::codecs
