// zqhost lipsync on input that is not clean speech: each gives keys or one clear message
// and a non-zero exit, never a crash, and leaves no file half-written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "sound_files.hpp"
#include "temp_folder.hpp"

namespace zq::test {
namespace {

namespace snd = zqaudio3::testing;

// The input is made by a function, not up front, so that its files go into the temporary folder of
// the test that runs it. The string it returns is put into the command line as it is, so paths in
// it must already be quoted.
struct BadInput {
  const char *name;
  std::function<std::string(const TempFolder &)> make;  // writes the input, gives the arguments
  bool keys;                                            // true: keys are written; false: refused
  const char *message;                                  // a part of the output expected
};

// These sounds come from the system's ALSA folder, not from the tests; the cases that use them
// need the files installed.
std::string alsa(const char *name) { return std::string("/usr/share/sounds/alsa/") + name; }

// Returns the quoted path, so a case can hand the result straight back as its arguments.
std::string write(const TempFolder &dir, const char *name, const snd::SoundFormat &format, const snd::Signal &s) {
  snd::WriteSound(dir / name, format, s);
  return shellQuoted(dir / name);
}

const BadInput kBadInputs[] = {
    {"Silent",
     [](const TempFolder &d) {
       return write(d, "s.wav", {snd::Format::Wav16, 16000, 1, 1.0}, snd::Silence());
     },
     true, "phones recognised"},
    {"Noise", [](const TempFolder &) { return shellQuoted(alsa("Noise.wav")); }, true, "phones recognised"},
    {"NoiseWithText", [](const TempFolder &) { return shellQuoted(alsa("Noise.wav")) + " --text 'front center'"; },
     true, "Mouth/A"},
    {"TextNotSpoken",
     [](const TempFolder &) { return shellQuoted(alsa("Front_Center.wav")) + " --text 'purple monkey dishwasher'"; },
     true, "Mouth/X"},
    {"UnknownWord",
     [](const TempFolder &) { return shellQuoted(alsa("Front_Center.wav")) + " --text 'front zqxblorf'"; }, true,
     "\"zqxblorf\" is not in the dictionary: pronounced by rule"},
    {"EightKilohertz",
     [](const TempFolder &d) {
       // 0.7 times 30 is 21, and the expected count is 22: one frame at the start and one after
       // each of 21 steps. In the six-channel case 0.5 times 30 gives 15, hence 16.
       return write(d, "r.wav", {snd::Format::Wav16, 8000, 1, 0.7}, snd::Sine(220, 0.5));
     },
     true, "22 frames at 30 fps"},
    {"SixChannels",
     [](const TempFolder &d) {
       return write(d, "c.flac", {snd::Format::Flac24, 44100, 6, 0.5}, snd::Sine(300, 0.4));
     },
     true, "16 frames at 30 fps"},
    {"NotASound",
     [](const TempFolder &d) {
       // The stream is a temporary that closes at the end of the statement, so the text is on disk
       // before the command runs.
       std::ofstream(d / "t.wav") << "hello";
       return shellQuoted(d / "t.wav");
     },
     false, "t.wav: not a sound file libsndfile reads"},
    {"Missing", [](const TempFolder &d) { return shellQuoted(d / "none.wav"); }, false, "none.wav: no such file"},
    {"Folder", [](const TempFolder &d) { return shellQuoted(d.path()); }, false, ": a folder, not a sound file"},
    {"NoWords", [](const TempFolder &) { return shellQuoted(alsa("Front_Center.wav")) + " --text '...!'"; }, false,
     "the dialog text holds no word"},
    {"BadMap",
     [](const TempFolder &d) {
       // Well-formed JSON with a key that is not a shape letter, so the refusal is about the
       // content of the map and not its syntax.
       std::ofstream(d / "map.json") << R"({"Q": "Mouth/Q"})";
       return shellQuoted(alsa("Front_Center.wav")) + " --map " + shellQuoted(d / "map.json");
     },
     false, "\"Q\": expected one of the shape letters"},
    {"SceneWithoutItem",
     [](const TempFolder &d) {
       // The scene has only the item "Cube", so asking for "Head" must fail even though the scene
       // itself can be read.
       std::ofstream(d / "scene.json") << R"({"format": "zqscene", "items": [{"name": "Cube", "type": "null"}]})";
       return shellQuoted(alsa("Front_Center.wav")) + " --scene " + shellQuoted(d / "scene.json") + " --item Head";
     },
     false, "no item named \"Head\""},
};

// Frames per second out of what a scene takes: bad usage, said in one line.
TEST(LipsyncUsage, FramesPerSecondAboveZeroAndAtMostAThousand) {
  TempFolder dir("zqlipsync-");
  // Zero itself is refused while 1000 is allowed, so 1001 is the first whole number too large;
  // "abc" is no number at all.
  for (const char *fps : {"0", "-1", "1001", "abc"}) {
    // The value is joined to the option with an equals sign, so "-1" cannot be taken for an option
    // of its own.
    const CommandResult r = runCommand(std::string(ZQ_ZQHOST) + " lipsync " + shellQuoted(alsa("Front_Center.wav")) +
                                       " --fps=" + fps + " --out " + shellQuoted(dir / "out.json"));
    // Bad usage exits with 2, while an input that is refused exits with 1, as the test below
    // expects.
    EXPECT_EQ(r.exit, 2) << r.output;
    EXPECT_NE(r.output.find(std::string("--fps: expected a number above 0 and at most 1000, got ") + fps),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.json"));
  }
}

class LipsyncBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(LipsyncBadInput, GivesKeysOrOneClearMessage) {
  const BadInput &c = GetParam();
  TempFolder dir("zqlipsync-");
  const auto out = dir / "out.json";
  const CommandResult r = runCommand(std::string(ZQ_ZQHOST) + " lipsync " + c.make(dir) + " --out " + shellQuoted(out));
  ASSERT_NE(r.exit, -1) << "crashed:\n" << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  if (c.keys) {
    EXPECT_EQ(r.exit, 0) << r.output;
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception. That value is not an object, so the next check fails and prints what the file
    // held.
    const auto keys = nlohmann::json::parse(readFile(out), nullptr, false);
    ASSERT_TRUE(keys.is_object()) << readFile(out);
    // The number of envelopes does not depend on what was heard: the silent input must give all
    // nine as well.
    EXPECT_EQ(keys["envelopes"].size(), 9u);
    for (const auto &[name, list] : keys["envelopes"].items())
      for (const auto &key : list) EXPECT_TRUE(key[1] >= 0.0 && key[1] <= 1.0) << name << ": " << key;
  } else {
    EXPECT_EQ(r.exit, 1) << r.output;
    // One line break in the whole output means a single message line, with no usage text or second
    // error after it.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Done for accepted and refused inputs alike. The search covers the whole path, so the folder's
  // own name must not contain ".part" either.
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Inputs, LipsyncBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::test
