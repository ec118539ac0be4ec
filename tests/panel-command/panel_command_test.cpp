// zqhost panel as a user runs it: edits made in the order given through the mixer window
// and the audio channel panel, the panel printed and drawn, and the edits in the saved
// scene.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the zqhost panel command and judges it by its exit code, its printed text and the files it
// writes. A typical test picks a scene, passes edits on the command line, then looks for lines in
// the output or reads the saved scene as JSON. Where the exact result is not spelled out, a run
// without edits on the same frame is the measure for the edited one. A further run on saved.json,
// with no edits, shows that a change lives in the file and not just in the run that made it.
struct Outcome {
  int exit = -1;
  std::string out;
};

// args goes into the command line as it is, so callers must quote for the shell: paths through
// quoted(), labels with a space by hand.
Outcome zqhost(const std::string &args) {
  auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args);
  return {r.exit, std::move(r.output)};
}

std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }

// Two morph groups on four points, at 24 frames per second.
const char *kMixerScene = R"({
  "format": "zqscene", "fps": 24, "frames": [0, 12],
  "items": [
    {"name": "Face", "type": "object",
     "mesh": {"points": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "polygons": [[0,1,2,3]],
              "vmaps": [{"type": "MORF", "name": "Mouth.Open", "values": {"0": [0, -1, 0], "1": [0, -1, 0]}},
                        {"type": "MORF", "name": "Mouth.Smile", "values": {"1": [0.5, 0.5, 0]}},
                        {"type": "MORF", "name": "Brow.Up", "values": {"2": [0, 0.5, 0], "3": [0, 0.5, 0]}}]},
     "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer"}]},
    {"name": "Camera", "type": "camera", "position": [0, 0, 5]}
  ]
})";

// The temporary stream is closed at the end of its statement, so the file is complete before the
// path is handed to another process. The folder must exist already.
fs::path writeScene(const fs::path &dir, const char *text) {
  std::ofstream(dir / "scene.json") << text;
  return dir / "scene.json";
}

// A file that is absent or not valid JSON makes parse throw, which fails the test that asked for
// it.
nlohmann::json readJson(const fs::path &p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// The saved morph record of that name: its weight and its envelope's key texts.
struct SavedMorph {
  // -1 stands for a record that was not found. The weights expected in these tests are 0 or more,
  // so a lost record cannot pass for a saved one.
  float weight = -1;
  std::vector<std::string> keys;
};

// Relies on the order inside a MorfForm block: name first, weight second, envelope third. The
// first record of that name wins, so a name used in two groups would give the earlier one.
SavedMorph savedMorph(const nlohmann::json &data, const std::string &name) {
  for (const auto &item : data) {
    // contains() has to come first: operator[] on a const json must not be given an absent key.
    if (!item.contains("block") || item["block"] != "MorfForm" || item["items"][0]["text"] != name) continue;
    SavedMorph m;
    m.weight = item["items"][1]["float"][0].get<float>();
    // Entries of the envelope without a text are passed over; the keys stay in the order of the
    // file.
    for (const auto &k : item["items"][2]["items"])
      if (k.contains("text")) m.keys.push_back(k["text"]);
    return m;
  }
  return {};
}

// Checks the signature only, not the picture: a missing or shorter file gives a gcount below 8,
// and the letters PNG stand at bytes 1 to 3.
bool isPng(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  return in.gcount() == 8 && std::string(magic + 1, 3) == "PNG";
}

TEST(PanelCommand, MixerSliderKeysTheEnvelopeAtTheCurrentFrame) {
  const auto dir = zq::test::scratchDir("panel-mixer");
  const auto scene = writeScene(dir, kMixerScene);
  const Outcome o = zqhost("panel " + quoted(scene) + " Face --frame 6 --set Open=0.5 --png " +
                           quoted(dir / "mixer.png") + " --save " + quoted(dir / "saved.json"));
  ASSERT_EQ(o.exit, 0) << o.out;
  EXPECT_NE(o.out.find("tabs: [Mouth] Brow"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Open: 50 [0.500]"), std::string::npos) << o.out;
  EXPECT_TRUE(isPng(dir / "mixer.png"));
  const auto data = readJson(dir / "saved.json")["items"][0]["plugins"][0]["data"];
  const SavedMorph open = savedMorph(data, "Open");
  EXPECT_FLOAT_EQ(open.weight, 0.5f);
  // Each envelope starts with a key of 0 at time 0; the edit adds one at frame 6 of 24
  // per second.
  EXPECT_EQ(open.keys, (std::vector<std::string>{"0 0", "0.25 0.5"}));
  EXPECT_EQ(savedMorph(data, "Smile").keys, std::vector<std::string>{"0 0"}) << "the other rows are not keyed";
}

struct OrderCase {
  const char *edits;
  float open;  // Open's saved weight afterwards
};

class MixerEditOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MixerEditOrder, EditsApplyInTheOrderGiven) {
  const auto dir = zq::test::scratchDir("panel-order");
  const auto scene = writeScene(dir, kMixerScene);
  const Outcome o = zqhost("panel " + quoted(scene) + " Face --frame 3 " + GetParam().edits + " --save " +
                           quoted(dir / "saved.json"));
  ASSERT_EQ(o.exit, 0) << o.out;
  EXPECT_FLOAT_EQ(savedMorph(readJson(dir / "saved.json")["items"][0]["plugins"][0]["data"], "Open").weight,
                  GetParam().open);
}

// Reset and Open=0.5 are given both ways round and must end at 0 and 0.5; handling all --set
// before all --press would fail one of them. The third case edits Up on another tab and returns,
// and Open keeps its 0.5. In the fourth the later value, 0.75, replaces 0.25.
INSTANTIATE_TEST_SUITE_P(PanelCommand, MixerEditOrder,
                         ::testing::Values(OrderCase{"--set Open=0.5 --press Reset", 0.0f},
                                           OrderCase{"--press Reset --set Open=0.5", 0.5f},
                                           OrderCase{"--set Open=0.5 --press Brow --set Up=1 --press Mouth", 0.5f},
                                           OrderCase{"--set Open=0.25 --set Open=0.75", 0.75f}));

// The demo's sound-driven light: Key's Intensity through SoundRig.
fs::path demo() { return fs::path(ZQ_DEMO_DIR) / "demo.json"; }

// Cuts from the label up to the line's end, without the newline. If no newline follows, the count
// is huge and substr stops at the end of the text. An absent label gives an empty string, so the
// tests assert that the plain run's line is not empty before comparing with it.
std::string intensityLine(const std::string &out) {
  const auto at = out.find("Key.Intensity = ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

TEST(PanelCommand, AudioFilterStrengthRebuildsTheKernel) {
  const auto dir = zq::test::scratchDir("panel-audio");
  const Outcome plain = zqhost("panel " + quoted(demo()) + " Key --frame 30");
  ASSERT_EQ(plain.exit, 0) << plain.out;
  EXPECT_NE(plain.out.find("  Filter Strength: 100\n"), std::string::npos) << plain.out;
  // Same scene, item and frame as the plain run, so the strength is the one setting that differs.
  // The single quotes keep the label's space within one argument.
  const Outcome edited = zqhost("panel " + quoted(demo()) + " Key --frame 30 --set 'Filter Strength=5' --png " +
                                quoted(dir / "audio.png") + " --save " + quoted(dir / "saved.json"));
  ASSERT_EQ(edited.exit, 0) << edited.out;
  // The newline in the pattern pins the whole value; without it, 5 would also match 50.
  EXPECT_NE(edited.out.find("  Filter Strength: 5\n"), std::string::npos) << edited.out;
  ASSERT_FALSE(intensityLine(plain.out).empty()) << plain.out;
  EXPECT_NE(intensityLine(edited.out), intensityLine(plain.out)) << "a narrower kernel smooths the window less";
  EXPECT_TRUE(isPng(dir / "audio.png"));
  // The saved scene loads with the same strength and gives the same output.
  const Outcome reloaded = zqhost("panel " + quoted(dir / "saved.json") + " Key --frame 30");
  ASSERT_EQ(reloaded.exit, 0) << reloaded.out;
  EXPECT_NE(reloaded.out.find("  Filter Strength: 5\n"), std::string::npos) << reloaded.out;
  EXPECT_EQ(intensityLine(reloaded.out), intensityLine(edited.out));
}

// Cuts like intensityLine. As the newline is left off, the result can be compared with a full line
// such as "Head/Mouth/Open = 0", which 0.5 would not match.
std::string weightLine(const std::string &out) {
  const auto at = out.find("Head/Mouth/Open = ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The SoundRig on the demo's Mouth.Open envelope is a plug-in of the head like any other:
// its panel opens, its edits change the weight, and they are saved with it.
TEST(PanelCommand, TheHandlerOnAnEnvelopeHasItsPanel) {
  const auto dir = zq::test::scratchDir("panel-envelope");
  // Frame 6 (0.2 s) lies in the first word.
  const Outcome plain = zqhost("panel " + quoted(demo()) + " Head --server ZQ_SoundRig --frame 6");
  ASSERT_EQ(plain.exit, 0) << plain.out;
  EXPECT_NE(plain.out.find("speech.wav"), std::string::npos) << plain.out;
  ASSERT_FALSE(weightLine(plain.out).empty()) << plain.out;
  EXPECT_NE(weightLine(plain.out), "Head/Mouth/Open = 0") << "the word opens the mouth";
  const Outcome quiet =
      zqhost("panel " + quoted(demo()) + " Head --server ZQ_SoundRig --frame 6 --set Scale=0 --save " +
             quoted(dir / "saved.json"));
  ASSERT_EQ(quiet.exit, 0) << quiet.out;
  EXPECT_EQ(weightLine(quiet.out), "Head/Mouth/Open = 0");
  const Outcome reloaded = zqhost("panel " + quoted(dir / "saved.json") + " Head --server ZQ_SoundRig --frame 6");
  ASSERT_EQ(reloaded.exit, 0) << reloaded.out;
  EXPECT_EQ(weightLine(reloaded.out), "Head/Mouth/Open = 0");
}

std::string cameraLine(const std::string &out) {
  const auto at = out.find("Camera.Position.X = ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// Changes two controls in one run, then checks three things: the panel's text, the camera's X
// position against the unedited run, and the same position after a reload.
TEST(PanelCommand, TextureOptionsEditsMoveTheChannelAndAreSaved) {
  const auto dir = zq::test::scratchDir("panel-texture");
  const Outcome plain = zqhost("panel " + quoted(demo()) + " Camera --frame 12");
  ASSERT_EQ(plain.exit, 0) << plain.out;
  const Outcome edited = zqhost("panel " + quoted(demo()) + " Camera --frame 12 --set Scale=0.5 --set Axis=Y --png " +
                                quoted(dir / "texture.png") + " --save " + quoted(dir / "saved.json"));
  ASSERT_EQ(edited.exit, 0) << edited.out;
  EXPECT_NE(edited.out.find("Texture Mapping options\n"), std::string::npos) << edited.out;
  // The edit gives a bare 0.5; the panel adds the unit when it prints the distance.
  EXPECT_NE(edited.out.find("Scale: 0.5 m\n"), std::string::npos) << edited.out;
  EXPECT_NE(edited.out.find("Axis: Y "), std::string::npos) << edited.out;
  ASSERT_FALSE(cameraLine(plain.out).empty()) << plain.out;
  EXPECT_NE(cameraLine(edited.out), cameraLine(plain.out));
  EXPECT_TRUE(isPng(dir / "texture.png"));
  const Outcome reloaded = zqhost("panel " + quoted(dir / "saved.json") + " Camera --frame 12");
  ASSERT_EQ(reloaded.exit, 0) << reloaded.out;
  EXPECT_NE(reloaded.out.find("Scale: 0.5 m\n"), std::string::npos) << reloaded.out;
  EXPECT_EQ(cameraLine(reloaded.out), cameraLine(edited.out));
}

// Two instances of one server on an item: --server names both, so each is listed with
// the path that chooses it, and that path opens its panel.
TEST(PanelCommand, TwoInstancesOfTheServerAreListedWithThePathsThatChooseThem) {
  const auto dir = zq::test::scratchDir("panel-two");
  const auto scene = writeScene(dir, R"({"items": [{"name": "Key", "type": "light", "channels": [
    {"name": "Intensity", "plugins": [{"class": "ChannelHandler", "server": "ZQ_SoundRig"}]},
    {"name": "Position.X", "plugins": [{"class": "ChannelHandler", "server": "ZQ_SoundRig"}]}]}]})");
  const Outcome both = zqhost("panel " + quoted(scene) + " Key --server ZQ_SoundRig");
  EXPECT_EQ(both.exit, 2) << both.out;
  EXPECT_NE(
      both.out.find("zqhost panel: \"Key\" has 2 instances of ZQ_SoundRig; choose one by its path in place of the "
                    "item:\n  zqhost panel " +
                    scene.string() + " /items/0/channels/0/plugins/0\n  zqhost panel " + scene.string() +
                    " /items/0/channels/1/plugins/0\n"),
      std::string::npos)
      << both.out;
  const Outcome one = zqhost("panel " + quoted(scene) + " /items/0/channels/0/plugins/0");
  EXPECT_EQ(one.exit, 0) << one.out;
  EXPECT_NE(one.out.find("Audio Channel\n"), std::string::npos) << one.out;
}

// One refused command: the item name and any options, the exit code, and a fragment that must
// occur somewhere in the output.
struct RefusalCase {
  const char *args;  // after the scene
  int exit;
  const char *message;
};

class PanelRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PanelRefusal, SaysWhatIsWrong) {
  const auto dir = zq::test::scratchDir("panel-refusal");
  const auto scene = writeScene(dir, kMixerScene);
  const Outcome o = zqhost("panel " + quoted(scene) + " " + GetParam().args);
  EXPECT_EQ(o.exit, GetParam().exit) << o.out;
  EXPECT_NE(o.out.find(GetParam().message), std::string::npos) << o.out;
}

// Exit 2 goes with an unknown item, an item without the wanted plug-in or an option that cannot be
// parsed; exit 1 with an edit that names a control the panel lacks. So "--set Open", with no
// equals sign, gives 2, while the well-formed "--set Chin=1" gives 1.
INSTANTIATE_TEST_SUITE_P(PanelCommand, PanelRefusal,
                         ::testing::Values(RefusalCase{"Nobody", 2, "no item \"Nobody\""},
                                           RefusalCase{"Camera", 2, "no plug-in"},
                                           RefusalCase{"Face --server ZQ_Other", 2, "no plug-in \"ZQ_Other\""},
                                           RefusalCase{"Face --set Open", 2, "expected LABEL=VALUE"},
                                           RefusalCase{"Face --set Chin=1", 1, "no row \"Chin\""},
                                           RefusalCase{"Face --press Launch", 1, "no button or tab \"Launch\""}));

}  // namespace
