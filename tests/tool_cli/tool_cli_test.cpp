// The behaviour every quorix subcommand shares, over a table of all of them
// on small media made once by ffmpeg: help, --option=value, standard input
// and output, refusing an output that is an input (by name, hard link or
// symbolic link), and leaving an existing output as it was when a job fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

int quorix(const std::string &arguments, std::string *output = nullptr) {
  return run_command(std::string(QUORIX_TOOL) + " " + arguments, output);
}

std::string quoted(const std::string &path) {
  return "'" + path + "'";
}

// The inputs, made once for the whole run.
const std::string &media_dir() {
  static const std::string dir = [] {
    const std::string d = scratch_dir() + "/media";
    fs::create_directories(d);
    const std::string ffmpeg = "ffmpeg -v error -y ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.3 ";
    const std::string picture = "-f lavfi -i testsrc2=size=64x48:rate=10 ";
    for (const std::string &command : {
             ffmpeg + tone + "-ac 2 '" + d + "/tone.wav'",
             ffmpeg + tone + "-ac 2 -c:a flac '" + d + "/tone.flac'",
             ffmpeg + tone + "-ac 2 -c:a aac -b:a 128k '" + d + "/tone.m4a'",
             ffmpeg + picture + "-frames:v 1 '" + d + "/picture.png'",
             ffmpeg + picture + "-frames:v 1 -pix_fmt yuv420p '" + d + "/picture.y4m'",
             ffmpeg + picture + "-frames:v 5 -pix_fmt yuv420p '" + d + "/clip.y4m'",
             ffmpeg + picture + "-frames:v 5 -pix_fmt yuv420p -c:v libx264 '" + d + "/clip.h264'",
         })
      EXPECT_EQ(run_command(command + " 2>&1"), 0) << command;
    // Not media at all: every reader refuses it.
    write_file(d + "/garbage.bin", std::vector<uint8_t>(4096, 0x5A));
    // Fail half way, with output written: a Y4M whose fourth frame marker is
    // broken, and an H.264 stream without its key picture.
    std::vector<uint8_t> y4m = read_file(d + "/clip.y4m");
    const std::string marker = "FRAME";
    auto at = y4m.begin();
    for (int i = 0; i < 4 && at != y4m.end(); ++i)
      at = std::search(at + 1, y4m.end(), marker.begin(), marker.end());
    if (at != y4m.end()) at[4] = 'X';
    write_file(d + "/damaged.y4m", y4m);
    const std::vector<uint8_t> h264 = read_file(d + "/clip.h264");
    const uint8_t idr[] = {0, 0, 1, 0x65};
    write_file(d + "/no_key.h264",
               {h264.begin(), std::search(h264.begin(), h264.end(), idr, idr + 4)});
    return d;
  }();
  return dir;
}

struct Job {
  const char *command;
  const char *input;      // in the media folder
  const char *output;     // a name for OUT
  const char *options;    // added to every run
  const char *bad_input;  // a file of the media folder the job fails on
};

const Job kJobs[] = {
    {"decode-audio", "tone.flac", "out.wav", "", "garbage.bin"},
    {"opus-roundtrip", "tone.wav", "out.wav", "--bitrate 64k", "garbage.bin"},
    {"aac-encode", "tone.wav", "out.m4a", "", "garbage.bin"},
    {"aac-decode", "tone.m4a", "out.wav", "", "garbage.bin"},
    {"yuv2png", "picture.y4m", "out.png", "", "tone.wav"},
    {"png2yuv", "picture.png", "out.y4m", "", "tone.wav"},
    {"encode-video", "clip.y4m", "out.h264", "--bitrate 200k", "damaged.y4m"},
    {"decode-video", "clip.h264", "out.y4m", "", "no_key.h264"},
};

class EveryJob : public ::testing::TestWithParam<Job> {
 protected:
  // A private copy of the input, so that a test may link to it.
  std::string input_copy(const std::string &dir) const {
    const std::string copy = dir + "/" + GetParam().input;
    fs::copy_file(media_dir() + "/" + GetParam().input, copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  std::string job(const std::string &in, const std::string &out) const {
    return std::string(GetParam().command) + " " + quoted(in) + " " + quoted(out) + " " +
           GetParam().options;
  }
  std::string fresh_dir(const std::string &name) const {
    const std::string dir = scratch_dir() + "/" + GetParam().command + "_" + name;
    fs::create_directories(dir);
    return dir;
  }
};

TEST_P(EveryJob, RunsAndHelps) {
  const std::string dir = fresh_dir("runs");
  const std::string in = input_copy(dir);
  const std::vector<uint8_t> before = read_file(in);
  std::string said;
  EXPECT_EQ(quorix(job(in, dir + "/" + GetParam().output) + " 2>&1", &said), 0) << said;
  EXPECT_TRUE(fs::exists(dir + "/" + GetParam().output));
  EXPECT_TRUE(read_file(in) == before) << "the input changed";
  for (const char *help : {"--help", "-h"}) {
    std::string text;
    EXPECT_EQ(quorix(std::string(GetParam().command) + " " + help, &text), 0);
    EXPECT_EQ(text.rfind(std::string("usage: quorix ") + GetParam().command + " IN", 0), 0) << text;
    EXPECT_NE(text.find("options:"), std::string::npos) << text;
  }
}

// By name, by a hard link and by a symbolic link: refused before anything is
// read, the input as it was.
TEST_P(EveryJob, RefusesToWriteOverItsInput) {
  const std::string dir = fresh_dir("same");
  const std::string in = input_copy(dir);
  const std::vector<uint8_t> before = read_file(in);
  const std::string hard = dir + "/hard_" + GetParam().output;
  const std::string soft = dir + "/soft_" + GetParam().output;
  fs::create_hard_link(in, hard);
  fs::create_symlink(in, soft);
  for (const std::string &out : {in, hard, soft}) {
    std::string said;
    EXPECT_EQ(quorix(job(in, out) + " 2>&1", &said), 2) << out;
    EXPECT_NE(said.find("cannot write its output over its input"), std::string::npos) << said;
    EXPECT_TRUE(read_file(in) == before) << out;
  }
}

// A job that fails leaves an existing OUT as it was, and no temporary file.
TEST_P(EveryJob, FailureLeavesTheOldOutput) {
  const std::string dir = fresh_dir("fails");
  const std::string bad = dir + "/" + GetParam().bad_input;
  fs::copy_file(media_dir() + "/" + GetParam().bad_input, bad);
  const std::string out = dir + "/" + GetParam().output;
  const std::vector<uint8_t> old(100, 'x');
  write_file(out, old);
  std::string said;
  EXPECT_NE(quorix(job(bad, out) + " 2>&1", &said), 0) << said;
  EXPECT_NE(said.find("quorix: "), std::string::npos) << said;
  EXPECT_TRUE(read_file(out) == old);
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Table, EveryJob, ::testing::ValuesIn(kJobs), [](const auto &info) {
  std::string name = info.param.command;
  std::erase(name, '-');
  return name;
});

// "-" in and out gives the same bytes as files do, and only them: the
// summary goes to standard error.
struct StreamCase {
  const char *command;
  const char *input;
  const char *output;  // the same job's OUT as a file
  const char *options;
};

TEST(StandardStreams, CarryTheSameBytesAsFiles) {
  const StreamCase cases[] = {
      {"decode-audio", "tone.flac", "out.wav", ""},
      {"opus-roundtrip", "tone.wav", "out.wav", ""},
      {"aac-encode", "tone.wav", "out.aac", "--bitrate 96k"},
      // An MP4 through standard input: held in memory, so its index can be read.
      {"aac-decode", "tone.m4a", "out.wav", ""},
      {"yuv2png", "picture.y4m", "out.png", ""},
      {"png2yuv", "picture.png", "out.yuv", ""},
  };
  const std::string dir = scratch_dir() + "/streams";
  fs::create_directories(dir);
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.command);
    const std::string in = media_dir() + "/" + c.input;
    const std::string file = dir + "/" + c.command + "_" + c.output;
    const std::string piped = file + ".piped";
    ASSERT_EQ(quorix(std::string(c.command) + " " + quoted(in) + " " + quoted(file) + " " +
                     c.options + " >/dev/null"),
              0);
    ASSERT_EQ(quorix(std::string(c.command) + " - - " + c.options + " < " + quoted(in) + " > " +
                     quoted(piped) + " 2>/dev/null"),
              0);
    EXPECT_TRUE(read_file(piped) == read_file(file));
  }
  // ADTS through standard input comes out as the file does.
  const std::string adts = dir + "/aac-encode_out.aac";
  std::string from_file, from_pipe;
  ASSERT_EQ(quorix("aac-decode " + quoted(adts) + " " + quoted(dir + "/adts.wav") + " >/dev/null"),
            0);
  ASSERT_EQ(quorix("aac-decode - - < " + quoted(adts) + " 2>/dev/null", &from_pipe), 0);
  const std::vector<uint8_t> wav = read_file(dir + "/adts.wav");
  EXPECT_TRUE(std::vector<uint8_t>(from_pipe.begin(), from_pipe.end()) == wav);
}

TEST(Options, EqualsFormAndBitrateSyntaxMeanTheSame) {
  const std::string dir = scratch_dir() + "/equals";
  fs::create_directories(dir);
  const std::string in = quoted(media_dir() + "/tone.wav");
  // The same job spelled three ways gives the same file.
  const std::string spellings[] = {"--bitrate 96000", "--bitrate=96k", "--bitrate=0.096M"};
  std::vector<std::vector<uint8_t>> outputs;
  for (const std::string &spelling : spellings) {
    const std::string out = dir + "/" + std::to_string(outputs.size()) + ".aac";
    ASSERT_EQ(quorix("aac-encode " + in + " " + quoted(out) + " " + spelling + " >/dev/null"), 0)
        << spelling;
    outputs.push_back(read_file(out));
  }
  EXPECT_TRUE(outputs[0] == outputs[1]);
  EXPECT_TRUE(outputs[0] == outputs[2]);

  struct Refused {
    std::string arguments;
    const char *message;
  };
  const std::string out = quoted(dir + "/never.wav");
  const Refused refused[] = {
      {"decode-audio " + in + " " + out + " --stream=yes", "--stream takes no value"},
      {"aac-encode " + in + " x.aac --bitrate=", "--bitrate wants bits per second"},
      {"aac-encode " + in + " x.aac --bitrate 12q", "--bitrate wants bits per second"},
      {"aac-encode " + in + " x.aac --bitrate 100k",
       "the AAC encoder takes 96000, 128000, 160000 or 192000"},
      {"encode-video " + in + " x.h264 --bitrate=inf", "--bitrate wants bits per second"},
      {"decode-audio " + in + " " + out + " --chunk", "--chunk needs a value"},
      {"decode-audio " + in + " " + out + " --nonsense", "unknown option --nonsense"},
      {"decode-audio " + in, "decode-audio wants IN and OUT.wav"},
      {"probe extra", "probe takes no operands"},
  };
  for (const Refused &r : refused) {
    std::string said;
    EXPECT_EQ(quorix(r.arguments + " 2>&1", &said), 2) << r.arguments;
    EXPECT_NE(said.find(r.message), std::string::npos) << r.arguments << "\n" << said;
  }
  EXPECT_FALSE(fs::exists(dir + "/never.wav"));
}

TEST(Help, ListsEverySubcommandAndTheValuesOptionsTake) {
  std::string list;
  ASSERT_EQ(quorix("--help", &list), 0);
  for (const Job &job : kJobs)
    EXPECT_NE(list.find(std::string("  ") + job.command), std::string::npos);
  struct Said {
    const char *command;
    const char *text;
  };
  for (const Said &s :
       {Said{"aac-encode", "96000, 128000, 160000 or 192000"}, Said{"opus-roundtrip", "6k to 510k"},
        Said{"decode-audio", "--seek FRAME"}, Said{"encode-video", "--codec h264|hevc"},
        Said{"yuv2png", "--matrix 601|709|2020"}, Said{"probe", "--texture"},
        Said{"demo", "usage: quorix demo"}}) {
    std::string help;
    EXPECT_EQ(quorix(std::string(s.command) + " --help", &help), 0) << s.command;
    EXPECT_NE(help.find(s.text), std::string::npos) << s.command << "\n" << help;
  }
}

}  // namespace
}  // namespace quorix::test
