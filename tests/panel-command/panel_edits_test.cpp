// zqhost panel edits a person gets wrong: each is one message naming the control and the
// value, a non-zero exit and no saved scene; and what the panel shows as that person
// reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Two morph groups, so two tabs: Mouth (Open, Smile) and Brow (Up); and an eye group
// whose morph shares a name with the mouth's.
const char *kMixerScene = R"({
  "format": "zqscene", "fps": 24, "frames": [0, 12],
  "items": [
    {"name": "Face", "type": "object",
     "mesh": {"points": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "polygons": [[0,1,2,3]],
              "vmaps": [{"type": "MORF", "name": "Mouth.Open", "values": {"0": [0, -1, 0]}},
                        {"type": "MORF", "name": "Mouth.Smile", "values": {"1": [0.5, 0.5, 0]}},
                        {"type": "MORF", "name": "Brow.Up", "values": {"2": [0, 0.5, 0]}},
                        {"type": "MORF", "name": "Eye.Shut", "values": {"3": [0, -0.1, 0]}},
                        {"type": "MORF", "name": "Lid.Shut", "values": {"3": [0, -0.2, 0]}}]},
     "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer"}]},
    {"name": "Camera", "type": "camera", "position": [0, 0, 5]}
  ]
})";

fs::path demo() { return fs::path(ZQ_DEMO_DIR) / "demo.json"; }

struct EditCase {
  const char *name;
  bool mixer;        // the mixer scene above, or the demo (its audio light Key)
  std::string args;  // after the scene; {dir} stands for the test's folder
  int exit;
  std::string message;
};

class PanelEdits : public ::testing::TestWithParam<EditCase> {};

std::string expand(std::string text, const fs::path &dir) {
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
    text.replace(at, 5, dir.string());
  return text;
}

TEST_P(PanelEdits, AreRefusedWithOneMessageAndNothingSaved) {
  const EditCase &c = GetParam();
  const fs::path dir = zq::test::scratchDir(std::string("panel-edits-") + c.name);
  fs::create_directories(dir / "sounds.wav");
  std::ofstream(dir / "words.wav") << "not a sound\n";
  // A FIFO no one writes to: a sound opened from it would wait for ever.
  if (!fs::exists(dir / "pipe.wav")) {
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  }
  fs::path scene = demo();
  if (c.mixer) std::ofstream(scene = dir / "scene.json") << kMixerScene;
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " panel " + zq::test::shellQuoted(scene) + " " +
                                      expand(c.args, dir) + " --save " + zq::test::shellQuoted(dir / "saved.json"));
  EXPECT_EQ(r.exit, c.exit) << r.output;
  EXPECT_NE(r.output.find(expand(c.message, dir)), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "saved.json")) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    PanelCommand, PanelEdits,
    ::testing::Values(
        // The sound panel keeps its sound when the one typed cannot be opened; each
        // reason is told apart.
        EditCase{"missingSound", false, "Key --set Name={dir}/nothere.wav", 1,
                 "control \"Name\": no such file: {dir}/nothere.wav"},
        EditCase{"soundIsAFolder", false, "Key --set Name={dir}/sounds.wav", 1,
                 "control \"Name\": {dir}/sounds.wav is a folder, expected a sound file"},
        EditCase{"soundIsNotAudio", false, "Key --set Name={dir}/words.wav", 1,
                 "control \"Name\": the instance did not take \"{dir}/words.wav\" (it keeps \""},
        EditCase{"soundIsAFifo", false, "Key --set Name={dir}/pipe.wav", 1,
                 "control \"Name\": the instance did not take \"{dir}/pipe.wav\""},
        EditCase{"audioNumberIsText", false, "Key --set Scale=abc", 1,
                 "control \"Scale\": expects a number, got \"abc\""},
        // A number the instance's float cannot hold would reach the channels as inf or NaN,
        // and the scene saved with it would not run.
        EditCase{"audioNumberIsInfinite", false, "Key --set Scale=inf", 1,
                 "control \"Scale\": expects a finite number within ±3.4e38, got inf"},
        EditCase{"audioNumberIsNaN", false, "Key --set Scale=nan", 1,
                 "control \"Scale\": expects a finite number within ±3.4e38"},
        EditCase{"audioNumberOutgrowsAFloat", false, "Key --set Scale=-1e39", 1,
                 "control \"Scale\": expects a finite number within ±3.4e38, got -1e+39"},
        EditCase{"mixerNumberOutgrowsAFloat", true, "Face --set Open=1e39", 1,
                 "the row \"Open\" takes a finite number within ±3.4e38, got \"1e39\""},
        // The mixer's value fields take numbers only: a module reads "abc" as 0.
        EditCase{"mixerNumberIsText", true, "Face --set Open=abc", 1,
                 "the row \"Open\" takes a finite number within ±3.4e38, got \"abc\""},
        EditCase{"mixerNumberIsEmpty", true, "Face --set Open=", 1,
                 "the row \"Open\" takes a finite number within ±3.4e38, got \"\""},
        EditCase{"mixerNumberHasTextAfterIt", true, "Face --set Open=0.5x", 1,
                 "the row \"Open\" takes a finite number within ±3.4e38, got \"0.5x\""},
        EditCase{"mixerNoSuchRow", true, "Face --set Chin=1", 1,
                 "no row \"Chin\" on any tab of the panel (Mouth: Open, Smile; Brow: Up; Eye: Shut; Lid: Shut)"},
        EditCase{"mixerRowOnTwoOtherTabs", true, "Face --set Shut=1", 1,
                 "the row \"Shut\" is on the tabs \"Eye\" and \"Lid\", not on the tab shown (\"Mouth\"): --press the "
                 "tab first"},
        EditCase{"noSuchItem", true, "Nobody", 2, "no item \"Nobody\" (the items are: Face, Camera)"},
        EditCase{"frameBeforeTheScene", true, "Face --frame -1", 2,
                 "--frame -1: expected a frame of the scene, 0 to 12"},
        EditCase{"frameAfterTheScene", true, "Face --frame 13", 2,
                 "--frame 13: expected a frame of the scene, 0 to 12"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PanelCommand, AMixerRowOnAnotherTabSaysWhichTabHoldsIt) {
  const fs::path dir = zq::test::scratchDir("panel-other-tab");
  std::ofstream(dir / "scene.json") << kMixerScene;
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " panel " + zq::test::shellQuoted(dir / "scene.json") +
                                      " Face --set Up=1 --press Eye --set Shut=0.5");
  ASSERT_EQ(r.exit, 0) << r.output;
  EXPECT_NE(
      r.output.find("the row \"Up\" is on the tab \"Brow\", not on the tab shown (\"Mouth\"): that tab is shown now"),
      std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("the row \"Shut\""), std::string::npos) << "on the tab shown, it needs no word";
  EXPECT_NE(r.output.find("Shut: 50 [0.500]"), std::string::npos) << r.output;
}

// A value the module keeps in a float shows as that float's shortest text, as typed.
TEST(PanelCommand, TheAudioPanelShowsAFloatAsItsShortestText) {
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " panel " + zq::test::shellQuoted(demo()) + " Key");
  ASSERT_EQ(r.exit, 0) << r.output;
  EXPECT_NE(r.output.find("  Scale: 0.9\n"), std::string::npos) << r.output;
}

}  // namespace
