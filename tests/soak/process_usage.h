// What the process holds right now: resident memory, heap in use and open
// descriptors, read from /proc and the allocator.
#pragma once

#include <cstdint>

namespace quorix::soak {

struct ProcessUsage {
  int64_t resident_bytes = 0;  // VmRSS, from /proc/self/statm
  int64_t heap_bytes = 0;      // allocated heap blocks, all arenas, mapped ones included
  int64_t descriptors = 0;     // entries of /proc/self/fd
};

// Makes resident memory follow the heap closely; called once at start.
void steady_allocator();

// Returns free heap pages to the system, then measures.
ProcessUsage measure_process();

}  // namespace quorix::soak
