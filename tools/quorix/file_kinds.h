// What a file name says a file holds: one table of extensions for every
// subcommand, so that the same name means the same thing to all of them.
// Subcommands that can tell from the content do so, and say so where the
// name disagrees.
#pragma once

#include <string>

namespace quorix::cli {

enum class FileKind {
  kUnknown,  // no extension, or one the table does not hold
  kWav,
  kMp3,
  kFlac,
  kOgg,   // Ogg Vorbis or FLAC in Ogg
  kOpus,  // Ogg Opus
  kAdts,  // raw AAC with an ADTS header on every unit
  kMp4,   // MP4 / M4A / MOV
  kMatroska,
  kMpegTs,
  kH264,  // raw Annex B
  kHevc,  // raw Annex B
  kY4m,
  kYuv,  // raw YUV, its layout given separately
  kNv12,
  kPng,
};

// By the extension, case-insensitively; "-" and names without a known
// extension are kUnknown.
FileKind file_kind_of(const std::string &path);

// "WAV", "ADTS (raw AAC)", "H.264 (Annex B)", ...
const char *file_kind_name(FileKind kind);

// The extensions that name `kind`, as help text shows them: ".h265, .265, .hevc".
std::string extensions_of(FileKind kind);

// Whether `path` may be written as `kind`: its name names `kind`, or nothing
// the table knows ("-" included). Prints why not: "COMMAND writes WAV, and
// out.mp3 names MP3".
bool output_name_fits(const std::string &command, const std::string &path, FileKind kind);

}  // namespace quorix::cli
