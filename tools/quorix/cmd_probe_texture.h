// `quorix probe --texture`: whether the encoder's texture input works on this
// machine, without a capture source: shareable test textures of every kind
// the library makes are converted through a real encoder handle, and each
// luma sum is compared with the one the library's own converter predicts.
#pragma once

namespace quorix::cli {

// Prints a pass or fail line per route; 0 when all pass, 1 otherwise.
int run_texture_probe();

}  // namespace quorix::cli
