/*
 * Reads and writes the text headers of YUV4MPEG2 streams. parse_y4m_start finds the header line at
 * the front of a buffer, hands it to parse_y4m_header, then looks for the end of the first FRAME
 * line to learn where samples begin. Both parsers report through the returned string, where empty
 * means success, and a failed parse may leave the header partly filled. y4m_header_line goes the
 * other way and always writes progressive 4:2:0.
 */
#include "y4m.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace quorix::cli {
namespace {

constexpr int32_t kMaxSide = 16384;

// A positive decimal number of at most `limit`; nullopt otherwise.
std::optional<int32_t> positive(const std::string &text, int64_t limit) {
  // Ten digits at most keeps std::stoll from overflowing, and the digit test turns away signs and
  // spaces. 9999999999 gets through here and then fails the limit.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long value = std::stoll(text);
  if (value < 1 || value > limit) return std::nullopt;
  return static_cast<int32_t>(value);
}

// "N:D" with both parts positive 32-bit numbers.
bool ratio(const std::string &text, int32_t &num, int32_t &den) {
  // Splits at the first colon and sets the outputs only when both parts pass: "30000:1001" is
  // accepted, while "25", "0:0" and "1:2:3" are refused.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const auto n = positive(text.substr(0, colon), INT32_MAX);
  const auto d = positive(text.substr(colon + 1), INT32_MAX);
  if (!n || !d) return false;
  num = *n;
  den = *d;
  return true;
}

struct ColourTag {
  const char *tag;
  YuvLayout layout;
  int chroma_location;
};

// Tags are compared whole, so "420p10" is never taken for "420". The last number is the chroma
// location, -1 for layouts other than 4:2:0.
constexpr ColourTag kColourTags[] = {
    {"420jpeg", YuvLayout::kI420, 1},    {"420", YuvLayout::kI420, 1},
    {"420mpeg2", YuvLayout::kI420, 0},   {"420paldv", YuvLayout::kI420, 2},
    {"422", YuvLayout::kI422, -1},       {"444", YuvLayout::kI444, -1},
    {"420p10", YuvLayout::kI420P10, 1},  {"422p10", YuvLayout::kI422P10, -1},
    {"444p10", YuvLayout::kI444P10, -1}, {"mono", YuvLayout::kMono, -1},
};

}  // namespace

// Fields whose tag is absent keep the value they came in with, so pass a fresh Y4mHeader. When a
// valid tag is repeated, the last one wins.
std::string parse_y4m_header(const std::string &line, Y4mHeader &header) {
  if (line.compare(0, std::strlen(kY4mSignature), kY4mSignature) != 0)
    return "not a YUV4MPEG2 stream";
  std::istringstream words(line.substr(std::strlen(kY4mSignature)));
  std::string word;
  // Starts true because a header without a C tag keeps the layout already in `header`.
  bool colour_known = true;
  while (words >> word) {
    const char tag = word[0];
    const std::string value = word.substr(1);
    if (tag == 'W' || tag == 'H') {
      const auto side = positive(value, kMaxSide);
      if (!side)
        return "YUV4MPEG2 size " + word + " is not a number from 1 to " + std::to_string(kMaxSide);
      (tag == 'W' ? header.width : header.height) = *side;
    } else if (tag == 'F') {
      if (!ratio(value, header.fps_num, header.fps_den))
        return "YUV4MPEG2 frame rate " + word + " is not N:D";
    } else if (tag == 'A') {
      // A0:0 says the aspect is unknown.
      if (!ratio(value, header.sar_num, header.sar_den)) header.sar_num = header.sar_den = 0;
    } else if (tag == 'I') {
      header.interlacing = value.empty() ? 'p' : value[0];
    } else if (tag == 'C') {
      header.colour_tag = value;
      // An unknown tag is only noted here and reported after the loop, so a bad or absent size is
      // reported first.
      colour_known = false;
      for (const ColourTag &known : kColourTags) {
        if (value == known.tag) {
          header.layout = known.layout;
          header.chroma_location = known.chroma_location;
          colour_known = true;
        }
      }
    } else if (word == "XCOLORRANGE=FULL") {
      // Other X words and unknown tags fall through unread, leaving full_range unset.
      header.full_range = true;
    } else if (word == "XCOLORRANGE=LIMITED") {
      header.full_range = false;
    }
  }
  if (header.width == 0 || header.height == 0) return "YUV4MPEG2 header names no size";
  if (!colour_known)
    return "YUV4MPEG2 colour space C" + header.colour_tag +
           " is not supported (4:2:0, 4:2:2, 4:4:4 in 8 or 10 bits, or mono)";
  if (header.colour_tag == "420") header.chroma_location = 1;
  return "";
}

// For 1920, 1080, 30000, 1001 and a false full_range the line is "YUV4MPEG2 W1920 H1080
// F30000:1001 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED". The signature ends in a space, so W follows
// it directly.
std::string y4m_header_line(int32_t width, int32_t height, int32_t fps_num, int32_t fps_den,
                            std::optional<bool> full_range) {
  std::string line = kY4mSignature;
  line += "W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
          std::to_string(fps_num) + ":" + std::to_string(fps_den) + " Ip A1:1 C420jpeg";
  if (full_range) line += *full_range ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED";
  return line + "\n";
}

std::string parse_y4m_start(const std::vector<uint8_t> &bytes, Y4mHeader &header,
                            size_t &first_frame_offset) {
  const char *begin = reinterpret_cast<const char *>(bytes.data());
  // The newline must fall within the first kY4mMaxLine bytes, which bounds the search in a large
  // buffer that is not Y4M.
  const size_t limit = std::min(bytes.size(), kY4mMaxLine);
  const void *newline = std::memchr(begin, '\n', limit);
  if (!newline) return "YUV4MPEG2 header has no end";
  const size_t header_end = static_cast<size_t>(static_cast<const char *>(newline) - begin);
  if (std::string why = parse_y4m_header(std::string(begin, header_end), header); !why.empty())
    return why;
  // The first frame: "FRAME" with optional parameters up to a newline.
  const size_t frame_start = header_end + 1;
  if (bytes.size() < frame_start + 5 || std::memcmp(begin + frame_start, "FRAME", 5) != 0)
    return "YUV4MPEG2 stream has no frame";
  // Cannot wrap, since the check above has shown that at least 5 bytes follow frame_start.
  const size_t rest = std::min(bytes.size() - frame_start, kY4mMaxLine);
  const void *frame_newline = std::memchr(begin + frame_start, '\n', rest);
  if (!frame_newline) return "YUV4MPEG2 frame header has no end";
  // One past the newline: with the header's newline at 60, "FRAME" starts at 61, its newline is at
  // 66 and the offset is 67. It may equal bytes.size(), as the samples themselves are not checked
  // for.
  first_frame_offset = static_cast<size_t>(static_cast<const char *>(frame_newline) - begin) + 1;
  return "";
}

}  // namespace quorix::cli
