// MP3, FLAC, Ogg FLAC and Vorbis decodes of committed files, each one-shot
// and as a stream (read in chunks to the end, then a seek and a read): one
// named block per decode, its header numbers followed by the float PCM.
#pragma once

#include <functional>
#include <string>

#include "quorix_codecs.h"
#include "reference_file.h"
#include "shared_library.h"

namespace quorix::crosscheck {

// Runs every case on the loaded library and hands its name and result to
// `sink`; `source_dir` is the source tree the files are read from. False
// when a file or an export is missing.
bool run_audio_cases(const SharedLibrary &library, const std::string &source_dir,
                     const std::function<void(const std::string &, const Bytes &)> &sink);

}  // namespace quorix::crosscheck
