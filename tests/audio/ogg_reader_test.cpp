// The Ogg reader under the Vorbis decoder: which pages it accepts, how it
// puts packets back together across pages, and what damage costs.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "audio/ogg_packets.h"
#include "audio/ogg_page.h"
#include "audio_formats.h"

namespace quorix::test {
namespace {

using audio::OggPacket;
using audio::OggPacketCursor;
using audio::OggPacketStream;
using audio::OggPage;

// The header fields of one test page and its segment table.
struct PageFields {
  uint32_t serial;
  uint32_t sequence;
  uint8_t flags;
  int64_t granule;
  std::vector<uint8_t> lacing;
};

constexpr uint8_t kContinued = OggPage::kContinued;
constexpr uint8_t kBos = OggPage::kBeginning;
constexpr uint8_t kEos = OggPage::kEnd;

// One page with its CRC; body byte i is (first_byte + i) & 0xFF.
std::vector<uint8_t> make_page(const PageFields &fields, uint8_t first_byte = 0) {
  std::vector<uint8_t> page{'O', 'g', 'g', 'S', 0, fields.flags};
  for (int b = 0; b < 8; ++b) page.push_back(static_cast<uint8_t>(fields.granule >> (8 * b)));
  for (uint32_t value : {fields.serial, fields.sequence, 0u})
    for (int b = 0; b < 4; ++b) page.push_back(static_cast<uint8_t>(value >> (8 * b)));
  page.push_back(static_cast<uint8_t>(fields.lacing.size()));
  page.insert(page.end(), fields.lacing.begin(), fields.lacing.end());
  size_t body = 0;
  for (uint8_t value : fields.lacing) body += value;
  for (size_t i = 0; i < body; ++i) page.push_back(static_cast<uint8_t>(first_byte + i));
  const uint32_t crc = audio::ogg_crc(0, page.data(), page.size());
  for (int b = 0; b < 4; ++b) page[22 + b] = static_cast<uint8_t>(crc >> (8 * b));
  return page;
}

std::vector<uint8_t> make_file(const std::vector<PageFields> &pages) {
  std::vector<uint8_t> file;
  for (const PageFields &fields : pages) {
    const std::vector<uint8_t> page = make_page(fields);
    file.insert(file.end(), page.begin(), page.end());
  }
  return file;
}

struct Seen {
  size_t size;
  int64_t granule;
  bool stream_end;
  bool operator==(const Seen &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Seen &seen) {
  return out << "{" << seen.size << ", " << seen.granule << ", " << seen.stream_end << "}";
}

std::vector<Seen> all_packets(const OggPacketStream &stream, bool *lost_data = nullptr) {
  std::vector<Seen> seen;
  OggPacketCursor cursor = stream.start();
  OggPacket packet;
  while (stream.next(cursor, packet)) {
    size_t pieces_size = 0;
    for (std::span<const uint8_t> piece : packet.pieces) pieces_size += piece.size();
    EXPECT_EQ(pieces_size, packet.size);
    seen.push_back({packet.size, packet.granule, packet.stream_end});
  }
  if (lost_data) *lost_data = cursor.lost_data;
  return seen;
}

std::optional<OggPacketStream> find_any(const std::vector<uint8_t> &file) {
  return OggPacketStream::find(file.data(), file.size(), {});
}

// Stream 7: a 30-byte opening packet; one of 775 bytes over pages 1 and 2;
// then 20, 5 and 6 bytes, the last on the end page.
const std::vector<PageFields> kStream = {
    {7, 0, kBos, 0, {30}},
    {7, 1, 0, -1, {255, 255}},
    {7, 2, kContinued, 500, {255, 10, 20}},
    {7, 3, kEos, 600, {5, 6}},
};

TEST(OggReader, PacketsComeOutWholeWithTheGranuleOfTheLastOnEachPage) {
  const std::vector<uint8_t> file = make_file(kStream);
  const std::optional<OggPacketStream> stream = find_any(file);
  ASSERT_TRUE(stream);
  bool lost = true;
  const std::vector<Seen> expected = {
      {30, 0, false}, {775, -1, false}, {20, 500, false}, {5, -1, false}, {6, 600, true}};
  EXPECT_EQ(all_packets(*stream, &lost), expected);
  EXPECT_FALSE(lost);
  // The 775-byte packet is the page bytes in order.
  OggPacketCursor cursor = stream->start();
  OggPacket packet;
  ASSERT_TRUE(stream->next(cursor, packet));
  ASSERT_TRUE(stream->next(cursor, packet));
  ASSERT_EQ(packet.pieces.size(), 2u);
  EXPECT_EQ(packet.pieces[0].size(), 510u);
  EXPECT_EQ(packet.pieces[1][0], 0);  // the second page's body starts over at 0
  EXPECT_EQ(packet.pieces[1][264], 264 & 0xFF);
}

TEST(OggReader, DamageLosesOnlyThePacketsItTouches) {
  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    std::vector<Seen> expected;
  };
  std::vector<Case> cases;
  {
    // Page 2 is missing from the sequence: the packet it ended is lost with
    // the part of it on page 1, and reading goes on at the next packet.
    std::vector<PageFields> pages = kStream;
    pages[2].sequence = 5;
    pages[3].sequence = 6;
    cases.push_back({"gap",
                     make_file(pages),
                     {{30, 0, false}, {20, 500, false}, {5, -1, false}, {6, 600, true}}});
  }
  {
    // A bad CRC makes page 2 junk, skipped like the bytes around it.
    std::vector<uint8_t> file = make_file(kStream);
    const size_t page2 = make_page(kStream[0]).size() + make_page(kStream[1]).size();
    file[page2 + 40] ^= 1;
    file.insert(file.begin() + page2, {'O', 'g', 'g', 'x', 'O'});
    cases.push_back({"bad crc", file, {{30, 0, false}, {5, -1, false}, {6, 600, true}}});
  }
  {
    // Page 1 has lost its continuation: page 2 starts with the tail of a
    // packet whose head is not there.
    std::vector<PageFields> pages = kStream;
    pages[1].lacing = {100};
    cases.push_back(
        {"orphan tail",
         make_file(pages),
         {{30, 0, false}, {100, -1, false}, {20, 500, false}, {5, -1, false}, {6, 600, true}}});
  }
  {
    // A page that does not say it continues a packet cuts the open one.
    std::vector<PageFields> pages = kStream;
    pages[2].flags = 0;
    cases.push_back(
        {"unflagged",
         make_file(pages),
         {{30, 0, false}, {265, -1, false}, {20, 500, false}, {5, -1, false}, {6, 600, true}}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<OggPacketStream> stream = find_any(c.file);
    ASSERT_TRUE(stream);
    bool lost = false;
    EXPECT_EQ(all_packets(*stream, &lost), c.expected);
    EXPECT_TRUE(lost);
  }
}

TEST(OggReader, OnlyTheStreamsOwnPagesOfTheFirstLinkAreRead) {
  std::vector<PageFields> pages = {
      {7, 0, kBos, 0, {30}}, {9, 0, kBos, 0, {40}},   {9, 1, 0, 100, {50}},
      {7, 1, 0, 200, {60}},  {7, 2, kEos, 300, {70}}, {7, 3, 0, 400, {80}},  // after the end page
  };
  const std::vector<uint8_t> file = make_file(pages);
  const std::optional<OggPacketStream> stream = find_any(file);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->page_count(), 3u);
  EXPECT_EQ(all_packets(*stream),
            (std::vector<Seen>{{30, 0, false}, {60, 200, false}, {70, 300, true}}));

  // A second link (a beginning page after others) is not read.
  pages = {
      {7, 0, kBos, 0, {30}}, {7, 1, 0, 200, {60}}, {8, 0, kBos, 0, {30}}, {7, 2, 0, 300, {70}}};
  const std::vector<uint8_t> chained = make_file(pages);
  const std::optional<OggPacketStream> first_link = find_any(chained);
  ASSERT_TRUE(first_link);
  EXPECT_EQ(first_link->page_count(), 2u);
}

TEST(OggReader, FindsTheStreamByItsFirstPacketOrRefusesTheFile) {
  const uint8_t signature[] = {30};  // the first body byte of a page of 30-byte packets
  const std::vector<uint8_t> two_streams = [] {
    std::vector<uint8_t> file = make_page({9, 0, kBos, 0, {40}}, 40);
    const std::vector<uint8_t> second = make_page({7, 0, kBos, 0, {30}}, 30);
    file.insert(file.end(), second.begin(), second.end());
    return file;
  }();
  const std::optional<OggPacketStream> found =
      OggPacketStream::find(two_streams.data(), two_streams.size(), signature);
  ASSERT_TRUE(found);
  EXPECT_EQ(all_packets(*found), (std::vector<Seen>{{30, 0, false}}));

  const std::vector<std::pair<const char *, std::vector<PageFields>>> refused = {
      {"no beginning page first", {{7, 1, 0, 0, {30}}, {7, 0, kBos, 0, {30}}}},
      {"serial twice", {{7, 0, kBos, 0, {30}}, {7, 1, kBos, 0, {30}}}},
      {"no packet on the beginning page", {{7, 0, kBos, 0, {255}}}},
  };
  for (const auto &[what, pages] : refused) {
    const std::vector<uint8_t> file = make_file(pages);
    EXPECT_FALSE(find_any(file)) << what;
  }
  const std::vector<uint8_t> other = make_page({9, 0, kBos, 0, {40}}, 40);
  EXPECT_FALSE(OggPacketStream::find(other.data(), other.size(), signature));
}

TEST(OggReader, LastPacketOfAPageIsFoundWhereItBegins) {
  const std::vector<PageFields> pages = {
      {7, 0, kBos, 0, {30}},
      {7, 1, 0, -1, {255}},
      {7, 2, kContinued, -1, {255}},
      {7, 3, kContinued, 900, {1, 9, 8}},
  };
  const std::vector<uint8_t> file = make_file(pages);
  const std::optional<OggPacketStream> stream = find_any(file);
  ASSERT_TRUE(stream);
  // Page 3's last packet (8 bytes) starts on it; the one before it (511)
  // started on page 1.
  const std::optional<OggPacketCursor> last = stream->last_packet_start(3);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->page, 3u);
  EXPECT_EQ(last->segment, 2u);
  OggPacketCursor cursor = *last;
  OggPacket packet;
  ASSERT_TRUE(stream->next(cursor, packet));
  EXPECT_EQ(packet.size, 8u);
  EXPECT_EQ(packet.granule, 900);

  std::vector<PageFields> one_packet = pages;
  one_packet[3].lacing = {1};
  const std::vector<uint8_t> spanning = make_file(one_packet);
  const std::optional<OggPacketStream> spanned = find_any(spanning);
  ASSERT_TRUE(spanned);
  const std::optional<OggPacketCursor> start = spanned->last_packet_start(3);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->page, 1u);
  EXPECT_EQ(start->segment, 0u);
  cursor = *start;
  ASSERT_TRUE(spanned->next(cursor, packet));
  EXPECT_EQ(packet.size, 511u);
  // Pages without a packet end have none to give.
  EXPECT_FALSE(spanned->last_packet_start(2));
}

TEST(OggReader, PagesAreTakenOnlyWholeAndIntact) {
  const std::vector<uint8_t> good = make_page({7, 3, kEos, 1234, {255, 17}});
  const std::optional<OggPage> page = audio::read_ogg_page(good.data(), good.size(), 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->length, good.size());
  EXPECT_EQ(page->granule, 1234);
  EXPECT_EQ(page->serial, 7u);
  EXPECT_EQ(page->sequence, 3u);
  EXPECT_TRUE(page->end());
  EXPECT_EQ(page->segments, 2u);

  const std::vector<std::pair<const char *, size_t>> flips = {
      {"capture pattern", 1}, {"version", 4}, {"granule", 9}, {"segment count", 26},
      {"lacing", 27},         {"body", 40},   {"crc", 23}};
  for (const auto &[what, at] : flips) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x01;
    EXPECT_FALSE(audio::read_ogg_page(bad.data(), bad.size(), 0)) << what;
  }
  for (size_t cut : {size_t{0}, size_t{26}, size_t{28}, good.size() - 1})
    EXPECT_FALSE(audio::read_ogg_page(good.data(), cut, 0)) << "cut to " << cut;
  // Found again after junk.
  std::vector<uint8_t> junk = {'O', 'g', 'g', 'S', 0, 'O', 'O'};
  junk.insert(junk.end(), good.begin(), good.end());
  const std::optional<OggPage> again = audio::next_ogg_page(junk.data(), junk.size(), 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->offset, 7u);
}

}  // namespace
}  // namespace quorix::test
