/*
 * Maps file names to media kinds through one constant table of extensions. Looking up a path and
 * listing the extensions of a kind both scan that table, while display names come from a separate
 * switch. The check on an output name combines all three: it looks up the kind the path names and,
 * on a mismatch, words its refusal from the other two. Nothing here opens a file.
 */
#include "file_kinds.h"

#include <algorithm>
#include <cctype>

#include "cli_util.h"

namespace quorix::cli {
namespace {

struct Extension {
  const char *extension;  // lower case, without the dot
  FileKind kind;
};

// Several extensions may share a kind, and extensions_of lists them in the order they stand here.
constexpr Extension kExtensions[] = {
    {"wav", FileKind::kWav},      {"mp3", FileKind::kMp3},      {"flac", FileKind::kFlac},
    {"ogg", FileKind::kOgg},      {"oga", FileKind::kOgg},      {"opus", FileKind::kOpus},
    {"aac", FileKind::kAdts},     {"adts", FileKind::kAdts},    {"m4a", FileKind::kMp4},
    {"mp4", FileKind::kMp4},      {"m4v", FileKind::kMp4},      {"mov", FileKind::kMp4},
    {"mkv", FileKind::kMatroska}, {"mka", FileKind::kMatroska}, {"webm", FileKind::kMatroska},
    {"ts", FileKind::kMpegTs},    {"m2ts", FileKind::kMpegTs},  {"mts", FileKind::kMpegTs},
    {"h264", FileKind::kH264},    {"264", FileKind::kH264},     {"avc", FileKind::kH264},
    {"h265", FileKind::kHevc},    {"265", FileKind::kHevc},     {"hevc", FileKind::kHevc},
    {"y4m", FileKind::kY4m},      {"yuv", FileKind::kYuv},      {"nv12", FileKind::kNv12},
    {"png", FileKind::kPng},
};

}  // namespace

FileKind file_kind_of(const std::string &path) {
  const size_t dot = path.rfind('.');
  // Both separators count, so a dot in a folder name is not taken for an extension: in "a.b/clip"
  // the dot at 1 lies before the slash at 3, and the kind is unknown.
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return FileKind::kUnknown;
  std::string extension = path.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Extension &entry : kExtensions)
    if (extension == entry.extension) return entry.kind;
  return FileKind::kUnknown;
}

const char *file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::kWav:
      return "WAV";
    case FileKind::kMp3:
      return "MP3";
    case FileKind::kFlac:
      return "FLAC";
    case FileKind::kOgg:
      return "Ogg (Vorbis or FLAC)";
    case FileKind::kOpus:
      return "Ogg Opus";
    case FileKind::kAdts:
      return "ADTS (raw AAC)";
    case FileKind::kMp4:
      return "MP4";
    case FileKind::kMatroska:
      return "Matroska";
    case FileKind::kMpegTs:
      return "MPEG-TS";
    case FileKind::kH264:
      return "H.264 (Annex B)";
    case FileKind::kHevc:
      return "HEVC (Annex B)";
    case FileKind::kY4m:
      return "Y4M";
    case FileKind::kYuv:
      return "raw YUV";
    case FileKind::kNv12:
      return "raw NV12";
    case FileKind::kPng:
      return "PNG";
    case FileKind::kUnknown:
      break;
  }
  return "unknown";
}

std::string extensions_of(FileKind kind) {
  std::string text;
  // The first match adds "." and later ones ", .", so kOgg gives ".ogg, .oga".
  for (const Extension &entry : kExtensions)
    if (entry.kind == kind) text += (text.empty() ? "." : ", .") + std::string(entry.extension);
  return text;
}

bool output_name_fits(const std::string &command, const std::string &path, FileKind kind) {
  const FileKind named = file_kind_of(path);
  if (named == kind || named == FileKind::kUnknown) return true;
  error(command + " writes " + file_kind_name(kind) + " (" + extensions_of(kind) + "), and " +
        path + " names " + file_kind_name(named));
  return false;
}

}  // namespace quorix::cli
