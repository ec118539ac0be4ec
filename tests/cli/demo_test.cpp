// The demo as a user runs it: what its outputs hold at known frames, the lips moving with
// the words of its speech, the same bytes after a save, and the same objects whatever the
// number of threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_line.hpp"
#include "module_fixture.hpp"
#include "speech.hpp"
#include "zqhost/image.hpp"

namespace {

namespace fs = std::filesystem;
using Points = std::vector<std::array<double, 3>>;

int zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args).exit; }

std::string slurp(const fs::path &p) { return zq::test::readFile(p); }

Points objPoints(const fs::path &p) {
  Points pts;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream v(line.substr(2));
    std::array<double, 3> x{};
    v >> x[0] >> x[1] >> x[2];
    pts.push_back(x);
  }
  return pts;
}

std::vector<std::string> csvHeader(const fs::path &p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) names.push_back(cell);
  return names;
}

std::vector<std::vector<double>> csvRows(const fs::path &p) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

const fs::path kDemo = fs::path(ZQ_DEMO_DIR) / "demo.json";

std::string q(const fs::path &p) { return zq::test::shellQuoted(p); }

class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(zq::test::scratchDir("demo"));
    // Channels and objects only: the tests that look at pictures render the frames they
    // need themselves, which keeps this set-up, run by every test of the suite, short.
    ran_ = zqhost("run --frames 0-24 --no-render --out " + q(*dir_ / "out"));
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path out() { return *dir_ / "out"; }
  static inline fs::path *dir_ = nullptr;
  static inline int ran_ = -1;
};

TEST_F(Demo, AMorphKeyedAtAFrameMovesItsPointsByItsWeight) {
  ASSERT_EQ(ran_, 0);
  // Frame 9 is 0.3 s, where Brow.Up is keyed to 1.0; pick points only Brow.Up moves.
  const Points base = objPoints(fs::path(ZQ_DEMO_DIR) / "head.obj");
  const Points up = objPoints(fs::path(ZQ_DEMO_DIR) / "Brow.Up.obj");
  std::vector<Points> others;
  for (const char *name : {"Mouth.Open.obj", "Mouth.Smile.obj", "Brow:Angry.obj", "Blink.obj"})
    others.push_back(objPoints(fs::path(ZQ_DEMO_DIR) / name));
  const Points shown = objPoints(out() / "objects" / "Head.0009.obj");
  ASSERT_EQ(shown.size(), base.size());
  int checked = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    bool onlyUp = up[i] != base[i];
    for (const auto &o : others) onlyUp = onlyUp && o[i] == base[i];
    if (!onlyUp) continue;
    for (int k = 0; k < 3; ++k) {
      const double offset = static_cast<float>(up[i][k] - base[i][k]);  // maps hold floats
      EXPECT_NEAR(shown[i][k], base[i][k] + 1.0 * offset, 1e-5) << "point " << i;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // Where nothing is keyed yet (frame 0) only the speech moves the head, through
  // Mouth.Open: every other point is where the base mesh has it.
  const Points rest = objPoints(out() / "objects" / "Head.0000.obj");
  const Points open = objPoints(fs::path(ZQ_DEMO_DIR) / "Mouth.Open.obj");
  for (std::size_t i = 0; i < base.size(); ++i)
    if (open[i] == base[i]) {
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(rest[i][k], base[i][k], 1e-6) << "point " << i;
    }
}

// The speech's words and pauses, found from the recording itself, and the frames that
// lie in them (at the demo's 30 frames per second).
struct SpeechFrames {
  std::vector<std::vector<int>> words;  // the frames of each word that holds one
  std::vector<int> pauses;
};

SpeechFrames speechFrames(int lastFrame) {
  const auto parts = zqaudio3::testing::FindWordsAndPauses(fs::path(ZQ_DEMO_DIR) / "speech.wav");
  SpeechFrames out;
  for (const auto &word : parts.words) {
    std::vector<int> frames;
    for (int f = 0; f <= lastFrame; ++f)
      if (f / 30.0 >= word.start && f / 30.0 <= word.end) frames.push_back(f);
    if (!frames.empty()) out.words.push_back(frames);
  }
  for (const auto &pause : parts.pauses)
    for (int f = 0; f <= lastFrame; ++f)
      if (f / 30.0 >= pause.start && f / 30.0 <= pause.end) out.pauses.push_back(f);
  return out;
}

std::size_t columnOf(const fs::path &csv, const std::string &name) {
  const auto names = csvHeader(csv);
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST_F(Demo, TheSoundDrivenLightFollowsTheWords) {
  ASSERT_EQ(ran_, 0);
  const auto rows = csvRows(out() / "channels.csv");
  ASSERT_EQ(rows.size(), 25u);
  const std::size_t light = columnOf(out() / "channels.csv", "Key.Intensity");
  ASSERT_LT(light, rows[0].size());
  // The channel is 0.6 plus 0.9 times the speech's smoothed level: exactly 0.6 in its
  // pauses, above it in its words.
  const SpeechFrames speech = speechFrames(24);
  ASSERT_FALSE(speech.words.empty());
  ASSERT_FALSE(speech.pauses.empty());
  for (int f : speech.pauses) EXPECT_DOUBLE_EQ(rows[f][light], 0.6) << "frame " << f;
  for (const auto &word : speech.words) {
    double highest = 0;
    for (int f : word) highest = std::max(highest, rows[f][light]);
    EXPECT_GT(highest, 0.6 + 0.1) << "the word at frame " << word.front();
  }
}

// Lip-sync: SoundRig drives Mouth.Open's weight from the speech, so the lips part in the
// frames of the words and stay closed in the pauses. The lips are the points Mouth.Open
// moves most, down (the lower lip) and up (the upper lip).
TEST(DemoSpeech, TheLipsPartInTheWordsAndCloseInThePauses) {
  const fs::path dir = zq::test::scratchDir("demo-speech");
  ASSERT_EQ(zqhost("run --frames 0-90 --no-render --out " + q(dir / "lipsync")), 0);
  const Points base = objPoints(fs::path(ZQ_DEMO_DIR) / "head.obj");
  const Points open = objPoints(fs::path(ZQ_DEMO_DIR) / "Mouth.Open.obj");
  ASSERT_EQ(open.size(), base.size());
  std::size_t lower = 0, upper = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (open[i][1] - base[i][1] < open[lower][1] - base[lower][1]) lower = i;
    if (open[i][1] - base[i][1] > open[upper][1] - base[upper][1]) upper = i;
  }
  const double rest = base[upper][1] - base[lower][1];
  const double fullyOpen = open[upper][1] - open[lower][1] - rest;
  ASSERT_GT(fullyOpen, 0.1) << "Mouth.Open parts the lips";

  const fs::path csv = dir / "lipsync" / "channels.csv";
  const std::size_t weight = columnOf(csv, "Head/Mouth/Open");
  const auto rows = csvRows(csv);
  ASSERT_EQ(rows.size(), 91u);
  ASSERT_LT(weight, rows[0].size()) << "the morph's weight is an output";
  auto opening = [&](int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "Head.%04d.obj", frame);
    const Points shown = objPoints(dir / "lipsync" / "objects" / name);
    return shown[upper][1] - shown[lower][1] - rest;
  };
  const SpeechFrames speech = speechFrames(90);
  ASSERT_GE(speech.words.size(), 4u) << "hello, this is the mixer speaking";
  ASSERT_GE(speech.pauses.size(), 3u);
  for (int f : speech.pauses) {
    EXPECT_NEAR(opening(f), 0.0, 1e-6) << "closed in the pause at frame " << f;
    EXPECT_EQ(rows[f][weight], 0.0) << "frame " << f;
  }
  for (const auto &word : speech.words) {
    double widest = 0;
    for (int f : word) {
      const double o = opening(f);
      widest = std::max(widest, o);
      EXPECT_NEAR(o, rows[f][weight] * fullyOpen, 1e-4) << "the weight shown is the one used, frame " << f;
    }
    EXPECT_GT(widest, 0.15 * fullyOpen) << "open in the word at frame " << word.front();
  }
}

TEST_F(Demo, TheFilterTintsTheRenderedFrame) {
  ASSERT_EQ(ran_, 0);
  // The same scene without its filter, written next to the demo's assets.
  auto scene = nlohmann::json::parse(slurp(kDemo));
  scene.erase("filters");
  const fs::path plain = fs::path(ZQ_DEMO_DIR) / ("unfiltered-" + std::to_string(::getpid()) + ".json");
  std::ofstream(plain) << scene.dump();
  const int r = zqhost("run " + q(plain) + " --frames 6-6 --out " + q(*dir_ / "plain"));
  fs::remove(plain);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(zqhost("run --frames 6-6 --out " + q(*dir_ / "filtered")), 0);
  const zq::Image filtered = zq::readPng(*dir_ / "filtered" / "frames" / "frame.0006.png");
  const zq::Image unfiltered = zq::readPng(*dir_ / "plain" / "frames" / "frame.0006.png");
  ASSERT_EQ(filtered.pixels(), unfiltered.pixels());
  // The top row is background: the gradient's top colour (0.95, 0.75, 0.45) is laid over it.
  const std::size_t top = filtered.index(5, 0);
  EXPECT_GT(filtered.red[top], unfiltered.red[top] + 0.05);
  EXPECT_GT(filtered.red[top], filtered.blue[top]);
  EXPECT_EQ(filtered.alpha[top], unfiltered.alpha[top]);
}

// Saved into another folder, the scene's paths (meshes, targets, the sound) are rebased to
// the saved file's folder: run from elsewhere, it gives the same bytes.
TEST_F(Demo, ASavedDemoRunsToTheSameBytesFromAnotherFolder) {
  ASSERT_EQ(ran_, 0);
  const fs::path saved = *dir_ / "elsewhere" / "saved.json";
  fs::create_directories(saved.parent_path());
  ASSERT_EQ(zqhost("save " + q(kDemo) + " " + q(saved)), 0);
  const auto runSavedFromRoot = [&](const std::string &args) {
    return zq::test::runCommand("cd / && " + std::string(ZQ_ZQHOST) + " run " + q(saved) + " " + args).exit;
  };
  ASSERT_EQ(runSavedFromRoot("--frames 0-24 --no-render --out " + q(*dir_ / "again")), 0);
  // A rendered frame too: the background, the sound-driven light and the filter's layers
  // all find their files from the saved scene.
  ASSERT_EQ(runSavedFromRoot("--frames 12-12 --out " + q(*dir_ / "again-frame")), 0);
  ASSERT_EQ(zqhost("run --frames 12-12 --out " + q(*dir_ / "frame")), 0);
  EXPECT_EQ(slurp(*dir_ / "frame" / "frames" / "frame.0012.png"),
            slurp(*dir_ / "again-frame" / "frames" / "frame.0012.png"));
  const auto text = nlohmann::json::parse(slurp(saved));
  // The keys are in the mixer's saved data now; the handler on Mouth.Open's envelope
  // stays, with its own saved data.
  const auto &envelopes = text["items"][0]["plugins"][0]["envelopes"];
  ASSERT_EQ(envelopes.size(), 1u) << envelopes.dump();
  const auto &open = envelopes["Mouth/Open"];
  EXPECT_FALSE(open.contains("keys"));
  EXPECT_EQ(open["plugins"][0]["server"], "ZQ_SoundRig");
  EXPECT_TRUE(open["plugins"][0].contains("data"));
  const auto &mesh = text["items"][0]["mesh"];
  const fs::path back = fs::path(ZQ_DEMO_DIR).lexically_relative(saved.parent_path());
  EXPECT_EQ(mesh["obj"], (back / "head.obj").generic_string()) << "relative to the saved file";
  EXPECT_EQ(mesh["targets"][0], (back / "Mouth.Open.obj").generic_string());
  const std::string sound = "\"Name\":" + nlohmann::json((back / "speech.wav").generic_string()).dump();
  EXPECT_NE(text.dump().find(sound), std::string::npos) << "the sound SoundRig's panel names";
  for (const auto &e : fs::recursive_directory_iterator(out())) {
    if (!e.is_regular_file() || e.path().filename() == "summary.txt") continue;
    const fs::path rel = fs::relative(e.path(), out());
    EXPECT_EQ(slurp(e.path()), slurp(*dir_ / "again" / rel)) << rel;
  }
}

TEST_F(Demo, ThreadsChangeNothingInTheOutputs) {
  ASSERT_EQ(ran_, 0);
  ASSERT_EQ(zqhost("run --frames 5-7 --no-render --threads 1 --out " + q(*dir_ / "t1")), 0);
  ASSERT_EQ(zqhost("run --frames 5-7 --no-render --threads 7 --out " + q(*dir_ / "t7")), 0);
  for (const char *f : {"objects/Head.0005.obj", "objects/Head.0006.obj", "objects/Head.0007.obj"}) {
    EXPECT_EQ(slurp(*dir_ / "t1" / f), slurp(*dir_ / "t7" / f)) << f;
    EXPECT_EQ(slurp(*dir_ / "t1" / f), slurp(out() / f)) << f;
  }
}

}  // namespace
