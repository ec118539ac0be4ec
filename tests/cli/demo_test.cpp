// The demo as a user runs it: what its outputs hold at known frames, the same bytes after
// a save, and the same objects whatever the number of threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_line.hpp"
#include "module_fixture.hpp"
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
    ran_ = zqhost("run --frames 0-24 --out " + q(*dir_ / "out"));
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path out() { return *dir_ / "out"; }
  static inline fs::path *dir_ = nullptr;
  static inline int ran_ = -1;
};

TEST_F(Demo, AMorphKeyedAtAFrameMovesItsPointsByItsWeight) {
  ASSERT_EQ(ran_, 0);
  // Frame 6 is 0.2 s, where Mouth.Open is keyed to 0.9; pick points only Mouth.Open moves.
  const Points base = objPoints(fs::path(ZQ_DEMO_DIR) / "head.obj");
  const Points open = objPoints(fs::path(ZQ_DEMO_DIR) / "Mouth.Open.obj");
  std::vector<Points> others;
  for (const char *name : {"Mouth.Smile.obj", "Brow.Up.obj", "Brow:Angry.obj", "Blink.obj"})
    others.push_back(objPoints(fs::path(ZQ_DEMO_DIR) / name));
  const Points shown = objPoints(out() / "objects" / "Head.0006.obj");
  ASSERT_EQ(shown.size(), base.size());
  int checked = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    bool onlyOpen = open[i] != base[i];
    for (const auto &o : others) onlyOpen = onlyOpen && o[i] == base[i];
    if (!onlyOpen) continue;
    for (int k = 0; k < 3; ++k) {
      const double offset = static_cast<float>(open[i][k] - base[i][k]);  // maps hold floats
      EXPECT_NEAR(shown[i][k], base[i][k] + 0.9 * offset, 1e-5) << "point " << i;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // Where nothing is keyed yet (frame 0), the head is its base mesh.
  const Points rest = objPoints(out() / "objects" / "Head.0000.obj");
  for (std::size_t i = 0; i < base.size(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(rest[i][k], base[i][k], 1e-6);
}

TEST_F(Demo, TheSoundDrivenLightFollowsTheSyllables) {
  ASSERT_EQ(ran_, 0);
  const auto rows = csvRows(out() / "channels.csv");
  ASSERT_EQ(rows.size(), 25u);
  // The channel is 0.55 plus 0.9 times the sound's smoothed level: exactly 0.55 in the
  // silence before the first syllable (0.10 s) and between the first two (0.32 to 0.42 s),
  // well above it in the middle of each syllable (0.21 s, 0.51 s).
  for (int frame : {0, 1, 2, 11}) EXPECT_DOUBLE_EQ(rows[frame][1], 0.55) << "frame " << frame;
  for (int frame : {6, 15}) EXPECT_GT(rows[frame][1], 0.55 + 0.4) << "frame " << frame;
  EXPECT_LT(rows[8][1], rows[6][1]) << "the syllable fades";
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
  const zq::Image filtered = zq::readPng(out() / "frames" / "frame.0006.png");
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
  const int r = zq::test::runCommand("cd / && " + std::string(ZQ_ZQHOST) + " run " + q(saved) +
                                     " --frames 0-24 --out " + q(*dir_ / "again"))
                    .exit;
  ASSERT_EQ(r, 0);
  const auto text = nlohmann::json::parse(slurp(saved));
  EXPECT_EQ(text.dump().find("\"envelopes\""), std::string::npos)
      << "the keys are in the mixer's saved data now";
  const auto &mesh = text["items"][0]["mesh"];
  const fs::path back = fs::path(ZQ_DEMO_DIR).lexically_relative(saved.parent_path());
  EXPECT_EQ(mesh["obj"], (back / "head.obj").generic_string()) << "relative to the saved file";
  EXPECT_EQ(mesh["targets"][0], (back / "Mouth.Open.obj").generic_string());
  const std::string sound = "\"Name\":" + nlohmann::json((back / "voice.wav").generic_string()).dump();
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
