// AAC decoded through the library's AAC decoder shim on whatever decoder
// transform the system offers (under `make test-windows`, Wine's own Media
// Foundation transform), as a host decodes: one access unit at a time,
// receive until 0, on 1 receive and send the same unit again, then a drain.
// The system must offer a transform (has_mft); the PCM must be ffmpeg's decode
// of the same file, sample for sample, in blocks of the stream's rate and
// channels, each stamped with the time of its first frame.
#pragma once

#include <string>

namespace quorix::crosscheck {

// Decodes the ADTS file through the library and compares with `reference`,
// ffmpeg's interleaved float decode of it. The exit status: 0 when every
// check passed.
int check_aac_decode(const std::string &library_path, const std::string &adts_path,
                     const std::string &reference_path);

}  // namespace quorix::crosscheck
