// A read cursor over bytes held in memory. Every decoder library reads its
// input through one of these, so no callback can reach outside the bytes,
// whatever offsets or sizes the file claims.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorix::audio {

class MemoryReader {
 public:
  MemoryReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // Copies up to `bytes` from the cursor; returns how many were copied.
  size_t read(void *out, size_t bytes) {
    const size_t count = std::min(bytes, size_ - position_);
    if (count > 0) std::memcpy(out, data_ + position_, count);
    position_ += count;
    return count;
  }

  // Moves the cursor like lseek; a target before the start or past the end
  // fails and leaves the cursor where it was.
  bool seek(int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = static_cast<int64_t>(position_);
    } else if (whence == SEEK_END) {
      base = static_cast<int64_t>(size_);
    } else if (whence != SEEK_SET) {
      return false;
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) return false;
    if (target < 0 || static_cast<uint64_t>(target) > size_) return false;
    position_ = static_cast<size_t>(target);
    return true;
  }

  size_t position() const { return position_; }
  size_t size() const { return size_; }
  bool at_end() const { return position_ == size_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace quorix::audio
