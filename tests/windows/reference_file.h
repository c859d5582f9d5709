// Named blocks of bytes that one build writes and the other reads back: the
// Linux build's outputs for every case, compared byte for byte with the
// Windows build's under Wine. Each block is its name's length (4 bytes), the
// name, the data's length (8 bytes) and the data, little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorix::crosscheck {

using Bytes = std::vector<uint8_t>;
using ReferenceBlocks = std::map<std::string, Bytes>;

bool write_reference_file(const std::string &path, const ReferenceBlocks &blocks);

// False when the file is missing or cut short.
bool read_reference_file(const std::string &path, ReferenceBlocks &blocks);

// Whole file as bytes; empty when it cannot be read.
Bytes read_whole_file(const std::string &path);

}  // namespace quorix::crosscheck
