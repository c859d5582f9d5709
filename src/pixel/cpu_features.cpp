#include "pixel/cpu_features.h"

#include "pixel/row_functions.h"

namespace quorix::pixel {

uint32_t detected_cpu_flags() {
  // __builtin_cpu_supports also checks that the OS saves the wider registers.
  static const uint32_t flags = [] {
    __builtin_cpu_init();
    uint32_t found = 0;
    if (__builtin_cpu_supports("sse4.1")) found |= kCpuSse41;
    if ((found & kCpuSse41) && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi2"))
      found |= kCpuAvx2;
    if ((found & kCpuAvx2) && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vnni") &&
        __builtin_cpu_supports("avx512vbmi"))
      found |= kCpuAvx512;
    return found;
  }();
  return flags;
}

uint32_t active_cpu_flags() {
  return detected_cpu_flags() & current_cpu_mask();
}

void set_cpu_flag_mask(uint32_t mask) {
  select_row_functions(mask);
}

}  // namespace quorix::pixel
