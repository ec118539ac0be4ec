// zqhost run and save, as a user runs them: outputs, byte-identical re-runs of saved
// scenes, and one clear message and exit code for every bad scene.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using Outcome = zq::test::CommandResult;

// The arguments reach the shell as they are, so a path has to go through quoted() first.
Outcome zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args); }

std::string slurp(const fs::path &p) { return zq::test::readFile(p); }

// The stream is a temporary and closes at the end of the statement, so the text is on disk before
// a command reads it. The folder must exist already.
void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }

// A scene of PatternRig's three drivers: a channel, a motion and a filter.
const char *kTextureScene = R"({
  "format": "zqscene", "fps": 24, "frames": [0, 5],
  "render": {"width": 64, "height": 48},
  "items": [
    {"name": "Tri", "type": "object", "colour": [0.9, 0.5, 0.3],
     "mesh": {"points": [[-1,-1,0],[1,-1,0],[0,1,0]], "polygons": [[0,1,2]]},
     "plugins": [{"class": "ItemMotionHandler", "server": "ZQ_TextureMotion",
                  "data": [{"float": [0.5, 0.0]}, {"int": [1]}],
                  "texture": {"layers": [{"kind": "ripples", "size": [0.5, 0.5, 0.5], "speed": 1}]}}],
     "channels": [{"name": "Wobble", "user": true, "value": 1,
                   "plugins": [{"class": "ChannelHandler", "server": "ZQ_TextureChannel",
                                "texture": {"layers": [{"kind": "noise", "octaves": 3}]}}]}]},
    {"name": "Camera", "type": "camera", "position": [0, 0, 5]},
    {"name": "Light", "type": "light"}
  ],
  "filters": [{"class": "ImageFilterHandler", "server": "ZQ_TextureFilter",
               "texture": {"layers": [{"kind": "checker", "colour": [1, 1, 1], "colour2": [0, 0, 0.5],
                                       "size": [0.1, 0.1, 0.1], "opacity": 0.3}]}}]
})";

// Lists the regular files below a folder by their path relative to it, so that the lists of two
// output folders can be compared directly. A folder that does not exist gives an empty list, which
// the tests of refused scenes rely on.
std::vector<std::string> outputFiles(const fs::path &dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
  // Directory iteration comes in no set order; without the sort, equal folders could compare as
  // different.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ZqhostRun, WritesEveryOutputOfAScene) {
  auto dir = zq::test::scratchDir("cli-run");
  write(dir / "scene.json", kTextureScene);
  Outcome o = zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  // One instance for each plug-in of the scene: the motion on Tri, the handler on its channel and
  // the image filter.
  EXPECT_NE(o.output.find("instances: 3"), std::string::npos) << o.output;
  const auto files = outputFiles(dir / "out");
  // Finding the prefix at position 0 means the name starts with it. Frames 0 to 5 include both
  // ends, hence six images, and six meshes on the next line.
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto &f) { return f.rfind("frames/frame.", 0) == 0; }), 6);
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto &f) { return f.rfind("objects/Tri.", 0) == 0; }), 6);
  for (const char *f : {"channels.csv", "channels.svg", "summary.txt"})
    EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
  const std::string csv = slurp(dir / "out" / "channels.csv");
  // A column is headed by item and channel name, joined with a dot.
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "frame,Tri.Wobble");
  // The header line and one row for each of the six frames.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);

  // A frame range of our own.
  Outcome part =
      zqhost("run " + quoted(dir / "scene.json") + " --frames 2-3 --no-render --out " + quoted(dir / "part"));
  ASSERT_EQ(part.exit, 0) << part.output;
  // The range takes in both ends and overrides the scene's own 0 to 5. The frame number in the
  // file name is padded to four digits.
  EXPECT_EQ(outputFiles(dir / "part" / "objects"), (std::vector<std::string>{"Tri.0002.obj", "Tri.0003.obj"}));
}

// Runs the scene, saves it, runs the saved scene and compares the outputs. A setting lost or
// rounded by the save would show as a differing file.
TEST(ZqhostSave, ASavedSceneRunsToTheSameBytes) {
  auto dir = zq::test::scratchDir("cli-save");
  write(dir / "scene.json", kTextureScene);
  ASSERT_EQ(zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(dir / "a")).exit, 0);
  Outcome s = zqhost("save " + quoted(dir / "scene.json") + " " + quoted(dir / "saved.json"));
  ASSERT_EQ(s.exit, 0) << s.output;
  const std::string saved = slurp(dir / "saved.json");
  EXPECT_EQ(saved.find("\"texture\""), std::string::npos) << "the texture is in the saved data now";
  EXPECT_NE(saved.find("PTEX"), std::string::npos) << saved;
  ASSERT_EQ(zqhost("run " + quoted(dir / "saved.json") + " --out " + quoted(dir / "b")).exit, 0);
  const auto files = outputFiles(dir / "a");
  // Checked before the contents, so that a file missing from one side is reported as such and the
  // loop can read each name from both folders.
  ASSERT_EQ(files, outputFiles(dir / "b"));
  for (const auto &f : files) {
    if (f == "summary.txt") continue;  // holds the scene's name and the times
    EXPECT_EQ(slurp(dir / "a" / f), slurp(dir / "b" / f)) << f;
  }
}

// A scene named by a relative path and saved into another folder: its relative paths are
// rebased to the saved file's folder, its absolute ones stay absolute, and the saved scene
// runs to the same bytes from any working folder.
TEST(ZqhostSave, RelativePathsAreRebasedToTheSavedFilesFolderAndAbsoluteOnesKept) {
  auto dir = zq::test::scratchDir("cli-save-elsewhere");
  fs::create_directories(dir / "assets");
  fs::create_directories(dir / "scenes");
  fs::create_directories(dir / "out");
  write(dir / "assets" / "tri.obj", "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n");
  write(dir / "assets" / "quad.obj", "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n");
  auto scene = nlohmann::json::parse(kTextureScene);
  // Relative to the folder of the scene file, so from scenes/ it leads to the assets folder beside
  // it.
  scene["items"][0]["mesh"] = {{"obj", "../assets/tri.obj"}};
  // Becomes item 3, after Tri, Camera and Light, and names its mesh by an absolute path.
  scene["items"].push_back({{"name", "Quad"},
                            {"type", "object"},
                            {"position", {1, 0, 0}},
                            {"mesh", {{"obj", (dir / "assets" / "quad.obj").string()}}}});
  write(dir / "scenes" / "scene.json", scene.dump(2));

  const std::string zq = std::string(ZQ_ZQHOST);
  // The working folder is neither the scene's folder nor the target's. Resolved from here,
  // "../assets/tri.obj" would leave the scratch folder and miss the mesh.
  const auto s = zq::test::runCommand("cd " + quoted(dir) + " && " + zq + " save scenes/scene.json out/saved.json");
  ASSERT_EQ(s.exit, 0) << s.output;
  const auto saved = nlohmann::json::parse(slurp(dir / "out" / "saved.json"));
  // The text is unchanged because out/ and scenes/ lie side by side, so the same step up and down
  // leads to the mesh from either.
  EXPECT_EQ(saved["items"][0]["mesh"]["obj"], "../assets/tri.obj");
  EXPECT_EQ(saved["items"][3]["mesh"]["obj"], (dir / "assets" / "quad.obj").string());

  // The scene is named without any folder part, so its own folder is the working folder here.
  const auto a =
      zq::test::runCommand("cd " + quoted(dir / "scenes") + " && " + zq + " run scene.json --out " + quoted(dir / "a"));
  ASSERT_EQ(a.exit, 0) << a.output;
  // Started from the root folder, where a path resolved against the working folder would not find
  // the mesh.
  const auto b = zq::test::runCommand("cd / && " + zq + " run " + quoted(dir / "out" / "saved.json") + " --out " +
                                      quoted(dir / "b"));
  ASSERT_EQ(b.exit, 0) << b.output;
  // Saved into a folder reached through a symbolic link, where ".." would lead elsewhere.
  fs::create_directories(dir / "real" / "deep");
  // By its spelling, link/.. is the scratch folder, but the file system follows the link first and
  // arrives in real/. A saved "../assets/tri.obj" would then be looked for in real/assets, which
  // does not exist.
  fs::create_directory_symlink(dir / "real" / "deep", dir / "link");
  const auto l = zq::test::runCommand("cd " + quoted(dir) + " && " + zq + " save scenes/scene.json link/saved.json");
  ASSERT_EQ(l.exit, 0) << l.output;
  // In this place the path that was relative is expected as an absolute one, which holds whichever
  // way the link is followed.
  EXPECT_EQ(nlohmann::json::parse(slurp(dir / "link" / "saved.json"))["items"][0]["mesh"]["obj"],
            (dir / "assets" / "tri.obj").string());
  // Reads the scene back through the link as well, to show that the saved path can be opened and
  // not just that it is spelled as expected.
  const auto c =
      zq::test::runCommand("cd " + quoted(dir) + " && " + zq + " run link/saved.json --out " + quoted(dir / "c"));
  ASSERT_EQ(c.exit, 0) << c.output;

  const auto files = outputFiles(dir / "a");
  ASSERT_EQ(files, outputFiles(dir / "b"));
  // The first run is the yardstick for both saved scenes, the one from out/ and the one from
  // behind the link.
  ASSERT_EQ(files, outputFiles(dir / "c"));
  for (const auto &f : files) {
    if (f == "summary.txt") continue;  // holds the scene's name and the times
    EXPECT_EQ(slurp(dir / "a" / f), slurp(dir / "b" / f)) << f;
    EXPECT_EQ(slurp(dir / "a" / f), slurp(dir / "c" / f)) << f;
  }
}

TEST(ZqhostSave, PanelEditsReachTheSavedData) {
  auto dir = zq::test::scratchDir("cli-panel");
  auto scene = nlohmann::json::parse(kTextureScene);
  // Sets two controls of the texture channel by name. No frame is run in this test, so the values
  // have to reach the saved data through the save command itself.
  scene["items"][0]["channels"][0]["plugins"][0]["panel"] = {{"Scale", 2.5}, {"Axis", "Y"}};
  write(dir / "scene.json", scene.dump());
  Outcome s = zqhost("save " + quoted(dir / "scene.json") + " " + quoted(dir / "saved.json"));
  ASSERT_EQ(s.exit, 0) << s.output;
  auto saved = nlohmann::json::parse(slurp(dir / "saved.json"));
  const auto &data = saved["items"][0]["channels"][0]["plugins"][0]["data"];
  EXPECT_EQ(data[0]["float"][0], 2.5) << "the texture channel saves its scale first";
  // The panel takes the axis by its label, while the saved data holds a number, 1 for Y.
  EXPECT_EQ(data[2]["int"][0], 1) << "and its axis, Y, after the offset";

  // Replaces the whole panel, so Speed, which this plug-in's panel does not offer, is the one
  // entry that can be refused.
  scene["items"][0]["channels"][0]["plugins"][0]["panel"] = {{"Speed", 1}};
  write(dir / "bad.json", scene.dump());
  Outcome bad = zqhost("save " + quoted(dir / "bad.json") + " " + quoted(dir / "never.json"));
  EXPECT_EQ(bad.exit, 1);
  // The message gives the place in the scene as a path of keys and indices, down to the control's
  // name.
  EXPECT_NE(bad.output.find("/items/0/channels/0/plugins/0/panel/Speed"), std::string::npos) << bad.output;
  // A refused edit must stop the save before the target file is made.
  EXPECT_FALSE(fs::exists(dir / "never.json"));
}

TEST(ZqhostRun, ASoundWithALongPathIsTakenThoughItsNameIsCut) {
  // SoundRig keeps the first 100 characters of a sound's name, and opens the whole path.
  auto dir = zq::test::scratchDir("cli-long-path");
  // Two folder names of 60 characters put the cut at 100 inside the folder part, so the shortened
  // name could not open the file by itself.
  const fs::path deep = dir / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(deep);
  fs::copy_file(fs::path(ZQ_DEMO_DIR) / "speech.wav", deep / "speech.wav");
  // Guards the premise: with a path of 100 characters or fewer, nothing would be cut and the test
  // would pass without showing anything.
  ASSERT_GT((deep / "speech.wav").string().size(), 100u);
  // The braces nest deeply because the JSON library reads a list of key and value pairs as an
  // object and needs one more pair around it for an array of one. The scene sets no frame rate;
  // frame 6 falling at 0.2 s means 30 frames per second.
  nlohmann::json scene = {{"frames", {0, 6}},
                          {"items",
                           {{{"name", "Key"},
                             {"type", "light"},
                             {"channels",
                              {{{"name", "Intensity"},
                                {"value", 0.5},
                                {"plugins",
                                 {{{"class", "ChannelHandler"},
                                   {"server", "ZQ_SoundRig"},
                                   {"panel", {{"Name", (deep / "speech.wav").string()}}}}}}}}}}}}};
  write(dir / "scene.json", scene.dump());
  Outcome run = zqhost("run " + quoted(dir / "scene.json") + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(run.exit, 0) << run.output;
  const std::string csv = slurp(dir / "out" / "channels.csv");
  // Makes sure that a row for frame 6 exists; otherwise the check below would also pass on an
  // empty table.
  EXPECT_NE(csv.find("\n6,"), std::string::npos);
  // With one channel, a row is the frame and one value. The channel's own value is 0.5, so finding
  // exactly that would mean the sound had no effect.
  EXPECT_EQ(csv.find("\n6,0.5\n"), std::string::npos) << "the sound drives the light at 0.2 s:\n" << csv;
}

// A wrong command exits with 2, as the wrong options among the cases below do, whereas a scene
// that cannot be loaded exits with 1.
TEST(Zqhost, AnUnknownCommandIsNamedWithTheCommandsThereAre) {
  Outcome o = zqhost("inspect scene.json");
  EXPECT_EQ(o.exit, 2);
  EXPECT_NE(o.output.find("zqhost: unknown command \"inspect\"; the commands: run, save, export"), std::string::npos)
      << o.output;
  // Looked for apart from the list's beginning, so the test does not fix what stands between
  // export and info.
  EXPECT_NE(o.output.find("info"), std::string::npos) << o.output;
}

// One refused run. The message is a part of the expected output, not the whole of it, so text that
// varies, such as the scratch folder's path, can be left out.
struct BadScene {
  const char *name;
  std::string scene;  // empty: the argument is used as it is
  // Follows the scene file on the command line, or stands in its place when the scene is empty.
  std::string args;
  int exit;
  const char *message;
};

// The parameter holds the whole case, so a new refusal needs a new entry in the list below and no
// new test code.
class ZqhostRefuses : public ::testing::TestWithParam<BadScene> {};

TEST_P(ZqhostRefuses, WithOneClearMessageAndNoOutput) {
  auto dir = zq::test::scratchDir("cli-bad");
  std::string args = GetParam().args;
  // For a case with a scene, the file comes first: "--frames 5-2" gives "run", the path of
  // bad.json, the range and then the output folder. The missing scene's case passes its own path
  // instead.
  if (!GetParam().scene.empty()) {
    write(dir / "bad.json", GetParam().scene);
    args = quoted(dir / "bad.json") + " " + args;
  }
  Outcome o = zqhost("run " + args + " --out " + quoted(dir / "out"));
  EXPECT_EQ(o.exit, GetParam().exit) << o.output;
  EXPECT_NE(o.output.find(GetParam().message), std::string::npos) << o.output;
  // Holds both when the output folder was not created and when it was left empty.
  EXPECT_TRUE(outputFiles(dir / "out").empty()) << "nothing is written for a scene that does not load";
}

// Puts one plug-in on the user channel C of the null item N, so the errors it causes are found
// under /items/0/channels/0/plugins/0. The closing text ends, in turn, the plug-ins, the channel,
// the channels, the item, the items and the scene.
std::string item(const std::string &plugin) {
  return R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [)" + plugin +
         "]}]}]}";
}

// The expected positions can be counted in the scene text: in {"items": [} the stray brace is the
// 12th character, hence column 12. The unknown server takes two cases because the plug-in folder's
// path, which depends on the machine, stands in the middle of its message. A scene may refer to
// itself as bad.json, the name the test writes it under. The case names become test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cli, ZqhostRefuses,
    ::testing::Values(
        BadScene{"brokenJson", "{\"items\": [}", "", 1, "bad.json: line 1, column 12: not valid JSON"},
        BadScene{"missingScene", "", "/nonexistent/scene.json", 1, "cannot open the scene file"},
        BadScene{"missingMesh", R"({"items": [{"name": "A", "type": "object", "mesh": {"obj": "gone.obj"}}]})", "", 1,
                 "/items/0/mesh/obj: no such file"},
        BadScene{"unknownServer", item(R"({"class": "ChannelHandler", "server": "ZQ_Nobody"})"), "", 1,
                 "bad.json: /items/0/channels/0/plugins/0/server: unknown server \"ZQ_Nobody\" of class ChannelHandler "
                 "(the plug-in folder "},
        BadScene{"unknownServerOffers", item(R"({"class": "ChannelHandler", "server": "ZQ_Nobody"})"), "", 1,
                 "offers for ChannelHandler: ZQ_TextureChannel, ZQ_SoundRig)"},
        BadScene{"unknownClass", item(R"({"class": "ChanelHandler", "server": "ZQ_SoundRig"})"), "", 1,
                 "offers no ChanelHandler; it offers: DisplacementHandler ZQ_MorphMixer, "},
        BadScene{"unknownEnvelope",
                 R"({"items": [{"name": "Face", "type": "object",
                     "mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [[0,1,2]],
                              "vmaps": [{"type": "MORF", "name": "Mouth.Open", "values": {"2": [0, -0.5, 0]}},
                                        {"type": "MORF", "name": "Brow.Up", "values": {"1": [0, 0.5, 0]}}]},
                     "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer",
                                  "envelopes": {"Mouth/Close": [[0, 0], [1, 1]]}}]}]})",
                 "", 1,
                 "/items/0/plugins/0/envelopes/Mouth/Close: no envelope \"Mouth/Close\" under the item's channel group "
                 "(the envelopes there: Mouth/Open, Brow/Up)"},
        BadScene{
            "backwardsRange",
            R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "range": [1, 0]}]}]})",
            "", 1, "/items/0/channels/0/range: expected [min, max] with min at most max"},
        BadScene{
            "shortRange",
            R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "range": [1]}]}]})",
            "", 1, "/items/0/channels/0/range"},
        BadScene{"wrongType", R"({"items": [{"name": "A", "type": "null", "position": [0, "up", 0]}]})", "", 1,
                 "/items/0/position/1: expected a number"},
        BadScene{"wrongClassOnChannel", item(R"({"class": "ImageFilterHandler", "server": "ZQ_TextureFilter"})"), "", 1,
                 "expected a ChannelHandler on a channel"},
        BadScene{"backwardsFrames", R"({"items": []})", "--frames 5-2", 2,
                 "--frames 5-2: expected a last frame not before the first"},
        // Numbers no 32-bit frame holds, told as they are written (2^64 - 1 is no -1).
        BadScene{"lastFrameOf2To64", R"({"frames": [0, 18446744073709551615], "items": []})", "", 1,
                 "/frames/1: expected a 32-bit whole number, found 18446744073709551615"},
        BadScene{"lastFrameOf10To18", R"({"frames": [0, 1000000000000000000], "items": []})", "", 1,
                 "/frames/1: expected a 32-bit whole number, found 1000000000000000000"},
        // A mesh file that holds no OBJ (here the scene's own JSON) is named, not its morph target.
        BadScene{
            "meshFileOfJson",
            R"({"items": [{"name": "A", "type": "object", "mesh": {"obj": "bad.json", "targets": ["bad.json"]}}]})", "",
            1, "bad.json: holds no points (no \"v\" line); expected a Wavefront OBJ mesh"},
        BadScene{"unknownOption", R"({"items": []})", "--fast", 2, "--fast"},
        BadScene{"zeroGltfLimit", R"({"items": []})", "--gltf-max-elements 0", 2,
                 "--gltf-max-elements: expected a whole number above 0, got 0"},
        BadScene{"negativeGltfLimit", R"({"items": []})", "--gltf-max-elements=-3", 2,
                 "--gltf-max-elements: expected a whole number above 0, got -3"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
