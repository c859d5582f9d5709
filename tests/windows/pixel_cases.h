// Every pixel converter on random frames: a table of geometries (odd sizes,
// widths past the widest vector step, padded pitches) and colour settings.
// Each case's output is one named block; the inputs are made again from the
// case's name, so both builds convert the very same bytes.
#pragma once

#include <functional>
#include <string>

#include "quorix_codecs.h"
#include "reference_file.h"

namespace quorix::crosscheck {

// The converters, found by name in a loaded library or taken directly from a
// statically linked one.
struct PixelApi {
  decltype(quorix_i420_to_rgba) *i420 = nullptr;
  decltype(quorix_i420p10_to_rgba) *i420p10 = nullptr;
  decltype(quorix_i422_to_rgba) *i422 = nullptr;
  decltype(quorix_i422p10_to_rgba) *i422p10 = nullptr;
  decltype(quorix_i444_to_rgba) *i444 = nullptr;
  decltype(quorix_i444p10_to_rgba) *i444p10 = nullptr;
  decltype(quorix_nv12_to_rgba) *nv12 = nullptr;
  decltype(quorix_p010_to_rgba) *p010 = nullptr;
  decltype(quorix_rgba_to_i420) *rgba_to_i420 = nullptr;

  bool complete() const {
    return i420 && i420p10 && i422 && i422p10 && i444 && i444p10 && nv12 && p010 && rgba_to_i420;
  }
};

// Runs every case and hands its name and output to `sink`.
void run_pixel_cases(const PixelApi &api,
                     const std::function<void(const std::string &, const Bytes &)> &sink);

}  // namespace quorix::crosscheck
