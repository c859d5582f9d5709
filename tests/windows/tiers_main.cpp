// The pixel converters linked in statically, run once per CPU tier that the
// processor offers (the run-time choice narrowed by the tier mask), each
// compared byte for byte with the Linux build's output. Prints which tiers
// the processor has, which one the library picks by itself, and which ran.
//
// Usage: pixel_tiers REFERENCE_FILE
#include <cstdio>
#include <string>

#include "checks.h"
#include "pixel/cpu_features.h"
#include "pixel_cases.h"
#include "reference_file.h"

namespace quorix::crosscheck {
namespace {

struct Tier {
  const char *name;
  uint32_t mask;
};
constexpr Tier kTiers[] = {
    {"scalar", 0},
    {"sse4.1", pixel::kCpuSse41},
    {"avx2", pixel::kCpuSse41 | pixel::kCpuAvx2},
    {"avx512", pixel::kCpuAll},
};

const char *tier_name(uint32_t flags) {
  const char *name = kTiers[0].name;
  for (const Tier &tier : kTiers)
    if ((flags & tier.mask) == tier.mask) name = tier.name;
  return name;
}

PixelApi linked_pixel_api() {
  PixelApi api;
  api.i420 = quorix_i420_to_rgba;
  api.i420p10 = quorix_i420p10_to_rgba;
  api.i422 = quorix_i422_to_rgba;
  api.i422p10 = quorix_i422p10_to_rgba;
  api.i444 = quorix_i444_to_rgba;
  api.i444p10 = quorix_i444p10_to_rgba;
  api.nv12 = quorix_nv12_to_rgba;
  api.p010 = quorix_p010_to_rgba;
  api.rgba_to_i420 = quorix_rgba_to_i420;
  return api;
}

int run(const std::string &reference_path) {
  Checks checks;
  ReferenceBlocks reference;
  if (!checks.expect(read_reference_file(reference_path, reference),
                     "the Linux build's reference " + reference_path + " is there"))
    return checks.finish();
  const uint32_t detected = pixel::detected_cpu_flags();
  std::printf("pixel tiers: the processor offers %s; the library picks %s by itself\n",
              tier_name(detected), tier_name(pixel::active_cpu_flags()));
  const PixelApi api = linked_pixel_api();
  for (const Tier &tier : kTiers) {
    if ((detected & tier.mask) != tier.mask) {
      std::printf("pixel tier %s: not offered by this processor, not run\n", tier.name);
      continue;
    }
    pixel::set_cpu_flag_mask(tier.mask);
    checks.expect(pixel::active_cpu_flags() == tier.mask,
                  std::string("tier ") + tier.name + " is the active one");
    int cases = 0, identical = 0;
    run_pixel_cases(api, [&](const std::string &name, const Bytes &data) {
      ++cases;
      const auto found = reference.find(name);
      if (checks.expect(found != reference.end() && found->second == data,
                        std::string(tier.name) + " " + name + ": differs from the Linux build"))
        ++identical;
    });
    std::printf("pixel tier %s ran: %d of %d cases identical to the Linux build\n", tier.name,
                identical, cases);
  }
  pixel::set_cpu_flag_mask(pixel::kCpuAll);
  return checks.finish();
}

}  // namespace
}  // namespace quorix::crosscheck

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s REFERENCE_FILE\n", argv[0]);
    return 2;
  }
  return quorix::crosscheck::run(argv[1]);
}
