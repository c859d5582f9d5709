#include "audio/ogg_packets.h"

#include <algorithm>
#include <cstdint>

namespace quorix::audio {
namespace {

// Whether the first packet of the page is whole on it and starts with `signature`.
bool page_opens_with(const uint8_t *data, const OggPage &page, std::span<const uint8_t> signature) {
  size_t length = 0;
  for (size_t s = 0; s < page.segments; ++s) {
    const uint8_t lacing = data[page.lacing_offset() + s];
    length += lacing;
    if (lacing < 255) {
      return length >= signature.size() &&
             std::equal(signature.begin(), signature.end(), data + page.body_offset());
    }
  }
  return false;
}

}  // namespace

std::optional<OggPacketStream> OggPacketStream::find(const uint8_t *data, size_t size,
                                                     std::span<const uint8_t> signature) {
  if (size > UINT32_MAX) return std::nullopt;
  OggPacketStream stream(data);
  std::vector<uint32_t> opening_serials;
  std::optional<uint32_t> serial;
  bool past_opening = false;  // a page without the beginning flag was seen
  for (std::optional<OggPage> page = next_ogg_page(data, size, 0); page;
       page = next_ogg_page(data, size, page->offset + page->length)) {
    if (page->beginning()) {
      // A beginning page after the opening ones starts the next link.
      if (past_opening) break;
      if (std::find(opening_serials.begin(), opening_serials.end(), page->serial) !=
          opening_serials.end())
        return std::nullopt;
      opening_serials.push_back(page->serial);
      if (!serial && page_opens_with(data, *page, signature)) serial = page->serial;
    } else {
      if (!serial) return std::nullopt;
      past_opening = true;
    }
    if (serial && page->serial == *serial) {
      stream.add_page(*page);
      if (page->end()) break;
    }
  }
  if (!serial) return std::nullopt;
  return stream;
}

void OggPacketStream::add_page(const OggPage &page) {
  PageRef ref{page.granule,
              static_cast<uint32_t>(page.offset),
              page.sequence,
              page.segments,
              page.flags,
              0,
              -1};
  for (int s = 0; s < page.segments; ++s) {
    if (lacing(ref, static_cast<size_t>(s)) < 255) {
      ++ref.packet_ends;
      ref.last_complete = static_cast<int16_t>(s);
    }
  }
  pages_.push_back(ref);
}

OggPacketCursor OggPacketStream::at_segment(size_t page, size_t segment) const {
  OggPacketCursor cursor;
  cursor.page = page;
  cursor.segment = segment;
  if (page < pages_.size()) {
    cursor.body = pages_[page].body();
    for (size_t s = 0; s < segment; ++s) cursor.body += lacing(pages_[page], s);
  }
  return cursor;
}

void OggPacketStream::enter_next_page(OggPacketCursor &cursor, OggPacket &packet) const {
  const uint32_t previous_sequence = pages_[cursor.page].sequence;
  cursor = OggPacketCursor{cursor.page + 1, 0, 0, cursor.in_packet, cursor.lost_data};
  if (cursor.page >= pages_.size()) return;
  const PageRef &page = pages_[cursor.page];
  cursor.body = page.body();
  const bool continued = (page.flags & OggPage::kContinued) != 0;
  // A packet only goes on over the very next page, and only onto a page that
  // says it continues one.
  if (cursor.in_packet && (page.sequence != previous_sequence + 1 || !continued)) {
    cursor.in_packet = false;
    cursor.lost_data = true;
    packet.pieces.clear();
    packet.size = 0;
  }
  if (continued && !cursor.in_packet) {
    // The start of this packet is lost: skip to the next one.
    while (cursor.segment < page.segments) {
      const uint8_t value = lacing(page, cursor.segment++);
      cursor.body += value;
      if (value < 255) break;
    }
    cursor.lost_data = true;
  }
}

bool OggPacketStream::next(OggPacketCursor &cursor, OggPacket &packet) const {
  packet.pieces.clear();
  packet.size = 0;
  while (cursor.page < pages_.size()) {
    const PageRef &page = pages_[cursor.page];
    const size_t first = cursor.body;
    while (cursor.segment < page.segments) {
      const size_t segment = cursor.segment++;
      const uint8_t value = lacing(page, segment);
      cursor.body += value;
      if (value < 255) {
        packet.pieces.emplace_back(data_ + first, cursor.body - first);
        packet.size += cursor.body - first;
        packet.granule = static_cast<int>(segment) == page.last_complete ? page.granule : -1;
        packet.stream_end =
            (page.flags & OggPage::kEnd) != 0 && segment + 1 == static_cast<size_t>(page.segments);
        cursor.in_packet = false;
        return true;
      }
      cursor.in_packet = true;
    }
    if (cursor.body > first) {
      packet.pieces.emplace_back(data_ + first, cursor.body - first);
      packet.size += cursor.body - first;
    }
    enter_next_page(cursor, packet);
  }
  // The stream ended inside a packet.
  if (cursor.in_packet) cursor.lost_data = true;
  cursor.in_packet = false;
  packet.pieces.clear();
  packet.size = 0;
  return false;
}

uint64_t OggPacketStream::packets_ending_after(const OggPacketCursor &cursor) const {
  if (cursor.page >= pages_.size()) return 0;
  uint64_t count = 0;
  const PageRef &first = pages_[cursor.page];
  for (size_t s = cursor.segment; s < first.segments; ++s) count += lacing(first, s) < 255;
  for (size_t p = cursor.page + 1; p < pages_.size(); ++p) count += pages_[p].packet_ends;
  return count;
}

std::optional<OggPacketCursor> OggPacketStream::last_packet_start(size_t index) const {
  if (index >= pages_.size() || pages_[index].last_complete < 0) return std::nullopt;
  const PageRef &page = pages_[index];
  for (int s = page.last_complete - 1; s >= 0; --s)
    if (lacing(page, static_cast<size_t>(s)) < 255) return at_segment(index, s + 1);
  // Nothing else ends on this page: the packet starts at its beginning, or
  // on the pages before it that it continues.
  for (size_t p = index;; --p) {
    if ((pages_[p].flags & OggPage::kContinued) == 0) return at_segment(p, 0);
    if (p == 0 || pages_[p - 1].sequence + 1 != pages_[p].sequence) return std::nullopt;
    const PageRef &before = pages_[p - 1];
    if (before.segments == 0 || lacing(before, before.segments - 1u) != 255) return std::nullopt;
    for (int s = before.segments - 2; s >= 0; --s)
      if (lacing(before, static_cast<size_t>(s)) < 255) return at_segment(p - 1, s + 1);
  }
}

}  // namespace quorix::audio
