#include "support/ffmpeg_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/test_paths.h"

namespace quorix::test {
namespace {

std::string encode_command(const StreamRecipe &recipe, const std::string &path) {
  std::ostringstream command;
  command << "ffmpeg -v error -y -f lavfi -i testsrc2=size=" << recipe.width << "x" << recipe.height
          << ":rate=30 -frames:v " << recipe.frames << " -pix_fmt yuv420p -bf " << recipe.b_frames
          << " -g " << recipe.gop << " -keyint_min " << recipe.gop << " -sc_threshold 0 ";
  if (recipe.codec == 1)
    command << "-c:v libx265 -x265-params log-level=none:repeat-headers=1 ";
  else
    command << "-c:v libx264 ";
  command << "'" << path << "' 2>&1";
  return command.str();
}

std::string text_of(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// Lines of integers separated by commas, as ffprobe's csv prints them.
std::vector<std::vector<long long>> csv_numbers(const std::string &text) {
  std::vector<std::vector<long long>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<long long> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) {
      if (!field.empty() && (std::isdigit(static_cast<unsigned char>(field[0])) || field[0] == '-'))
        row.push_back(std::stoll(field));
    }
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The files ffmpeg makes for a stream, in one folder: the stream, its
// packets (size, position, flags), its pictures' packet positions, its
// display size (as ffprobe prints them), and every picture decoded.
struct MadeFiles {
  std::string stream, packets, pictures, size, raw;
  explicit MadeFiles(const std::string &folder, int32_t codec)
      : stream(folder + (codec == 1 ? "/stream.hevc" : "/stream.h264")),
        packets(folder + "/packets.csv"),
        pictures(folder + "/pictures.csv"),
        size(folder + "/size.csv"),
        raw(folder + "/pictures.yuv") {}
};

// Runs ffmpeg and ffprobe for `recipe` into `folder`; false (with the test
// failed) when one of them cannot.
bool make_files(const StreamRecipe &recipe, const std::string &folder) {
  const MadeFiles files(folder, recipe.codec);
  std::string output;
  if (run_command(encode_command(recipe, files.stream), &output) != 0) {
    ADD_FAILURE() << "ffmpeg cannot make " << files.stream << ": " << output;
    return false;
  }
  const std::string probe = "ffprobe -v error ";
  const std::string input = " '" + files.stream + "'";
  if (run_command(probe + "-show_entries packet=pos,size,flags -of csv=p=0" + input + " > '" +
                  files.packets + "'") != 0 ||
      run_command(probe + "-select_streams v:0 -show_entries stream=width,height -of csv=p=0" +
                  input + " > '" + files.size + "'") != 0 ||
      run_command(probe + "-show_entries frame=pkt_pos -of csv=p=0" + input + " > '" +
                  files.pictures + "'") != 0) {
    ADD_FAILURE() << "ffprobe cannot read " << files.stream;
    return false;
  }
  if (run_command("ffmpeg -v error -y -i" + input +
                  " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + files.raw + "'") != 0) {
    ADD_FAILURE() << "ffmpeg cannot decode " << files.stream;
    return false;
  }
  return true;
}

// 64-bit FNV-1a: a name for a recipe that stays the same between builds.
uint64_t fnv1a(const std::string &text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The folder that holds what ffmpeg made for `recipe`. ffmpeg's work is the
// same in every build of a clone, so it is kept in the clone's cache, named
// after the commands and ffmpeg's version, and made only when missing: in a
// folder of its own, then renamed into place, so that a folder in the cache
// is always whole. Where the cache cannot be written, the files are made in
// the scratch folder. Empty on failure.
std::string made_folder(const StreamRecipe &recipe) {
  static const std::string ffmpeg_version = [] {
    std::string version;
    run_command("ffmpeg -version", &version);
    return version.substr(0, version.find('\n'));
  }();
  // Bump when make_files changes what it makes.
  constexpr int kFilesVersion = 1;
  char name[32];
  std::snprintf(
      name, sizeof name, "%016llx",
      static_cast<unsigned long long>(fnv1a(ffmpeg_version + "\n" + std::to_string(kFilesVersion) +
                                            "\n" + encode_command(recipe, ""))));
  const std::filesystem::path cache = source_path(".cache/test-media");
  const std::filesystem::path folder = cache / (recipe.name + "-" + name);
  if (std::filesystem::exists(folder)) return folder;

  std::error_code failed;
  std::filesystem::create_directories(cache, failed);
  std::string making = (cache / (recipe.name + "-making-XXXXXX")).string();
  if (failed || !mkdtemp(making.data())) {
    const std::string scratch = scratch_dir() + "/" + recipe.name;
    std::filesystem::create_directories(scratch, failed);
    return make_files(recipe, scratch) ? scratch : "";
  }
  if (!make_files(recipe, making)) {
    std::filesystem::remove_all(making, failed);
    return "";
  }
  std::filesystem::rename(making, folder, failed);
  if (!failed) return folder;
  // Another program made the same stream meanwhile: its copy serves.
  if (std::filesystem::exists(folder)) {
    std::filesystem::remove_all(making, failed);
    return folder;
  }
  return making;
}

TestStream make_stream(const StreamRecipe &recipe) {
  TestStream stream;
  stream.codec = recipe.codec;
  const std::string folder = made_folder(recipe);
  if (folder.empty()) return stream;
  const MadeFiles files(folder, recipe.codec);
  const std::vector<uint8_t> bytes = read_file(files.stream);

  // Access units as ffmpeg's parser splits them (ffprobe prints size, position, flags).
  std::istringstream lines(text_of(files.packets));
  for (std::string line; std::getline(lines, line);) {
    unsigned long long pos = 0, size = 0;
    char flags[8] = {};
    if (std::sscanf(line.c_str(), "%llu,%llu,%7s", &size, &pos, flags) < 2) continue;
    if (pos + size > bytes.size()) {
      ADD_FAILURE() << "ffprobe lists a packet outside " << files.stream;
      return stream;
    }
    AccessUnit unit;
    unit.offset = pos;
    unit.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(pos),
                      bytes.begin() + static_cast<ptrdiff_t>(pos + size));
    unit.key = flags[0] == 'K';
    stream.units.push_back(std::move(unit));
  }

  // The pictures in display order: the unit each came from, and its pixels.
  if (std::sscanf(text_of(files.size).c_str(), "%d,%d", &stream.width, &stream.height) != 2) {
    ADD_FAILURE() << "ffprobe cannot read " << files.stream;
    return stream;
  }
  const std::vector<uint8_t> pixels = read_file(files.raw);
  const size_t picture_size = static_cast<size_t>(stream.width) * stream.height * 3 / 2;
  size_t at = 0;
  for (const std::vector<long long> &row : csv_numbers(text_of(files.pictures))) {
    ReferencePicture picture;
    picture.width = stream.width;
    picture.height = stream.height;
    for (size_t u = 0; u < stream.units.size(); ++u)
      if (static_cast<long long>(stream.units[u].offset) == row[0]) picture.unit = u;
    if (at + picture_size > pixels.size()) break;
    picture.i420.assign(pixels.begin() + static_cast<ptrdiff_t>(at),
                        pixels.begin() + static_cast<ptrdiff_t>(at + picture_size));
    at += picture_size;
    stream.pictures.push_back(std::move(picture));
  }
  EXPECT_EQ(at, pixels.size()) << "ffmpeg decoded more pictures than ffprobe listed";
  EXPECT_EQ(stream.pictures.size(), static_cast<size_t>(recipe.frames));
  return stream;
}

}  // namespace

const TestStream &test_stream(const StreamRecipe &recipe) {
  static std::map<std::string, TestStream> made;
  auto found = made.find(recipe.name);
  if (found == made.end()) found = made.emplace(recipe.name, make_stream(recipe)).first;
  return found->second;
}

TestStream concatenated(const TestStream &first, const TestStream &second) {
  TestStream joined = first;
  size_t end = 0;
  for (const AccessUnit &unit : first.units) end = std::max(end, unit.offset + unit.bytes.size());
  for (AccessUnit unit : second.units) {
    unit.offset += end;
    joined.units.push_back(std::move(unit));
  }
  for (ReferencePicture picture : second.pictures) {
    picture.unit += first.units.size();
    joined.pictures.push_back(std::move(picture));
  }
  return joined;
}

}  // namespace quorix::test
