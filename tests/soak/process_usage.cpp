#include "process_usage.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace quorix::soak {
namespace {

int64_t resident_bytes() {
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  long long size_pages = 0, resident_pages = 0;
  const int read = std::fscanf(statm, "%lld %lld", &size_pages, &resident_pages);
  std::fclose(statm);
  return read == 2 ? resident_pages * sysconf(_SC_PAGESIZE) : -1;
}

int64_t open_descriptors() {
  DIR *fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  int64_t entries = 0;
  while (const dirent *entry = readdir(fds))
    if (entry->d_name[0] != '.') ++entries;
  closedir(fds);
  return entries - 1;  // the directory being read
}

}  // namespace

void steady_allocator() {
  // A fixed threshold (glibc otherwise raises it after each large free) keeps
  // the encoders' frame-sized blocks in their own mappings, returned on free.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // One arena for all threads: per-thread arenas each keep free pages of their
  // own, which vary by hundreds of KiB from one measurement to the next.
  mallopt(M_ARENA_MAX, 1);
}

ProcessUsage measure_process() {
  // Free pages the allocator still holds are not a leak: hand them back first.
  malloc_trim(0);
  const struct mallinfo2 heap = mallinfo2();
  return {resident_bytes(), static_cast<int64_t>(heap.uordblks + heap.hblkhd), open_descriptors()};
}

}  // namespace quorix::soak
