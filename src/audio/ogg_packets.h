// The pages of one logical stream of an Ogg file and the packets they carry,
// read in place. Only the first link of a chained file counts, and the stream
// ends at its end-of-stream page. A page lost to damage (a gap in the page
// sequence) loses the packet it carried a part of, as in any Ogg reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/ogg_page.h"

namespace quorix::audio {

struct OggPacket {
  std::vector<std::span<const uint8_t>> pieces;  // one per page it spans
  size_t size = 0;
  // The page's granule position if the packet is the last one completed on
  // its page, else -1.
  int64_t granule = -1;
  bool stream_end = false;  // the last packet of the end-of-stream page
};

// Where the next packet starts. Positions compare in stream order.
struct OggPacketCursor {
  size_t page = 0;     // index into the stream's pages
  size_t segment = 0;  // next lacing value on that page
  size_t body = 0;     // offset in the data of that segment's bytes
  bool in_packet = false;
  bool lost_data = false;  // set when a packet or part of one was dropped

  bool operator<(const OggPacketCursor &other) const {
    return page != other.page ? page < other.page : segment < other.segment;
  }
};

class OggPacketStream {
 public:
  // The first logical stream of the file's first link whose beginning page
  // opens with a packet that starts with `signature`, with its pages indexed
  // in one pass. None when the file does not start with beginning-of-stream
  // pages, repeats a serial number among them, or holds no such stream. The
  // bytes (at most 4 GiB) must outlive the result.
  static std::optional<OggPacketStream> find(const uint8_t *data, size_t size,
                                             std::span<const uint8_t> signature);

  size_t page_count() const { return pages_.size(); }
  int64_t page_granule(size_t page) const { return pages_[page].granule; }
  // Whether a packet is completed on the page.
  bool page_completes_packet(size_t page) const { return pages_[page].last_complete >= 0; }

  OggPacketCursor start() const { return at_segment(0, 0); }
  // Assembles the packet at the cursor and moves past it; false at the end.
  bool next(OggPacketCursor &cursor, OggPacket &packet) const;
  // Where the last packet completed on `page` starts, if its pages are all
  // there.
  std::optional<OggPacketCursor> last_packet_start(size_t page) const;
  // How many packets end from the cursor on.
  uint64_t packets_ending_after(const OggPacketCursor &cursor) const;

 private:
  // Kept small: a file of tiny pages has one of these per 27 bytes.
  struct PageRef {
    int64_t granule;
    uint32_t offset;  // of the page
    uint32_t sequence;
    uint8_t segments;
    uint8_t flags;
    uint8_t packet_ends;    // lacing values below 255
    int16_t last_complete;  // index of the last of them, or -1

    size_t body() const { return size_t{offset} + kOggHeaderSize + segments; }
  };

  uint8_t lacing(const PageRef &page, size_t segment) const {
    return data_[size_t{page.offset} + kOggHeaderSize + segment];
  }
  OggPacketCursor at_segment(size_t page, size_t segment) const;
  // Moves the cursor onto the next page, dropping what the page cannot continue.
  void enter_next_page(OggPacketCursor &cursor, OggPacket &packet) const;

  explicit OggPacketStream(const uint8_t *data) : data_(data) {}
  void add_page(const OggPage &page);

  const uint8_t *data_;
  std::vector<PageRef> pages_;
};

}  // namespace quorix::audio
