/*
 * Packs a map of named byte blocks into one buffer for writing and parses such a file back. The
 * reader loads the file whole and checks every length against the bytes left before copying.
 * Numbers are assembled by shifts, so the machine's own byte order plays no part.
 */
#include "reference_file.h"

#include <cstdio>
#include <memory>

namespace quorix::crosscheck {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

template <typename Number>
void put(Bytes &out, Number value) {
  for (size_t i = 0; i < sizeof(Number); ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

template <typename Number>
bool take(const Bytes &in, size_t &at, Number &value) {
  // The position never passes the end, so the subtraction cannot wrap; comparing what is left also
  // avoids adding an untested length to it.
  if (in.size() - at < sizeof(Number)) return false;
  value = 0;
  // The cast comes before the shift because a byte would otherwise be promoted to int, too narrow
  // for shifts up to 56.
  for (size_t i = 0; i < sizeof(Number); ++i) value |= static_cast<Number>(in[at + i]) << (8 * i);
  at += sizeof(Number);
  return true;
}

}  // namespace

bool write_reference_file(const std::string &path, const ReferenceBlocks &blocks) {
  Bytes out;
  for (const auto &[name, data] : blocks) {
    put(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put(out, static_cast<uint64_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  File file(std::fopen(path.c_str(), "wb"));
  return file && std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
}

bool read_reference_file(const std::string &path, ReferenceBlocks &blocks) {
  const Bytes in = read_whole_file(path);
  size_t at = 0;
  while (at < in.size()) {
    uint32_t name_size = 0;
    uint64_t data_size = 0;
    if (!take(in, at, name_size) || in.size() - at < name_size) return false;
    std::string name(in.begin() + at, in.begin() + at + name_size);
    at += name_size;
    if (!take(in, at, data_size) || in.size() - at < data_size) return false;
    // A repeated name replaces the earlier block. Blocks read before a cut stay in the map
    // although the result is false.
    blocks[name].assign(in.begin() + at, in.begin() + at + data_size);
    at += data_size;
  }
  // A missing file reads as empty and so counts as a failure here.
  return !in.empty();
}

Bytes read_whole_file(const std::string &path) {
  File file(std::fopen(path.c_str(), "rb"));
  Bytes bytes;
  if (!file) return bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

}  // namespace quorix::crosscheck
