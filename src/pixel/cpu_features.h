// Instruction-set tiers of the pixel kernels. Active tiers are the detected
// ones AND a mask, so tests and benchmarks can run every tier on one machine.
// Internal: never exported from the shared library.
#pragma once

#include <cstdint>

namespace quorix::pixel {

enum CpuFlag : uint32_t {
  kCpuSse41 = 1u << 0,
  kCpuAvx2 = 1u << 1,    // with FMA and BMI2 (Haswell and later)
  kCpuAvx512 = 1u << 2,  // F, BW, VL, DQ, VNNI and VBMI (Ice Lake and later)
  kCpuAll = kCpuSse41 | kCpuAvx2 | kCpuAvx512,
};

// What this CPU (and the OS) supports; computed once.
uint32_t detected_cpu_flags();

// Restricts the tiers used from now on; kCpuAll (the default) restores them.
void set_cpu_flag_mask(uint32_t mask);

uint32_t active_cpu_flags();

}  // namespace quorix::pixel
