// Malformed scenes through the zqhost command, as a user meets them: each gives one clear
// message naming the scene file (or the file it points to) and the place in it, a non-zero
// exit, and no output file (nothing half-written, no temporary left over).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "glb_file.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using Outcome = zq::test::CommandResult;

Outcome zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args); }

std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }

void write(const fs::path &p, const std::string &bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A PNG whose header chunk says `width` by `height` (its checksum right), with no data.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  auto be = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string chunk = "IHDR" + be(width) + be(height) + std::string{8, 2, 0, 0, 0};
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : chunk) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + chunk + be(~crc) + be(0) + "IEND" + be(0xae426082u);
}

std::vector<std::string> filesUnder(const fs::path &dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
  return files;
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A channel with SoundRig on it, its panel naming `name`.
std::string soundScene(const std::string &name) {
  return R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
    {"class": "ChannelHandler", "server": "ZQ_SoundRig", "panel": {"Name": ")" + name + R"("}}]}]}]})";
}

const char *kTri = R"({"name": "Tri", "type": "object",
                       "mesh": {"points": [[-1,-1,0],[1,-1,0],[0,1,0]], "polygons": [[0,1,2]]}})";

struct BadScene {
  const char *name;
  std::string scene;      // written to bad.json in a scratch folder
  std::string where;      // the place the message names, after the file
  std::string message;    // what it says is wrong
};

class BadInput : public ::testing::TestWithParam<BadScene> {};

TEST_P(BadInput, OneClearMessageNonZeroExitNoOutput) {
  const BadScene &c = GetParam();
  const fs::path dir = zq::test::scratchDir("bad-input");
  // What the scenes refer to: a folder, a text posing as a sound, an image of width 0.
  fs::create_directories(dir / "folder.obj");
  write(dir / "notes.wav", "these are not samples\n");
  write(dir / "zero.png", pngHeader(0, 4));
  write(dir / "bad.json", c.scene);
  const Outcome o = zqhost("run " + quoted(dir / "bad.json") + " --out " + quoted(dir / "out"));
  EXPECT_NE(o.exit, 0) << o.output;
  EXPECT_NE(o.exit, -1) << "ended by a signal: " << o.output;
  const std::vector<std::string> lines = linesOf(o.output);
  ASSERT_EQ(lines.size(), 1u) << "one message:\n" << o.output;
  EXPECT_NE(lines[0].find((dir / "bad.json").string() + ": " + c.where), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{}) << "nothing written for a scene that fails";
}

INSTANTIATE_TEST_SUITE_P(
    Zqhost, BadInput,
    ::testing::Values(
        // Wrong types.
        BadScene{"fpsText", R"({"fps": "fast", "items": []})", "/fps", "expected a number"},
        BadScene{"itemsObject", R"({"items": {"name": "A"}})", "/items", "expected"},
        BadScene{"nameNumber", R"({"items": [{"name": 5, "type": "null"}]})", "/items/0/name", "expected"},
        BadScene{"pointText", R"({"items": [{"name": "A", "type": "object",
                   "mesh": {"points": [[0,0,"z"]], "polygons": []}}]})", "/items/0/mesh/points/0/2", "expected a number"},
        BadScene{"panelList", R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
                   {"class": "ChannelHandler", "server": "ZQ_SoundRig", "panel": ["Name"]}]}]}]})",
                 "/items/0/channels/0/plugins/0/panel", "expected panel edits"},
        BadScene{"savedIntText", R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
                   {"class": "ChannelHandler", "server": "ZQ_SoundRig", "data": [{"int": ["x"]}]}]}]}]})",
                 "/items/0/channels/0/plugins/0/data/0", "expected"},
        // Missing fields.
        BadScene{"itemWithoutName", R"({"items": [{"type": "null"}]})", "/items/0", "name"},
        BadScene{"itemWithoutType", R"({"items": [{"name": "A"}]})", "/items/0", "type"},
        BadScene{"pluginWithoutServer", R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true,
                   "plugins": [{"class": "ChannelHandler"}]}]}]})", "/items/0/channels/0/plugins/0", "server"},
        BadScene{"polygonWithoutPoints", R"({"items": [{"name": "A", "type": "object",
                   "mesh": {"polygons": [[0,1,2]]}}]})", "/items/0/mesh", "points"},
        // Frame ranges.
        BadScene{"negativeFirstFrame", R"({"frames": [-5, 3], "items": []})", "/frames", "frame"},
        BadScene{"backwardsFrames", R"({"frames": [5, 2], "items": []})", "/frames", "frame"},
        // A folder where a file belongs.
        BadScene{"objIsAFolder", R"({"items": [{"name": "A", "type": "object", "mesh": {"obj": "folder.obj"}}]})",
                 "/items/0/mesh/obj", "found a folder"},
        BadScene{"backgroundIsAFolder", R"({"background": "folder.obj", "items": []})", "/background", "found a folder"},
        // A sound file that is text: SoundRig keeps no sound, so the run stops naming the
        // edit; a folder or a missing file each say so.
        BadScene{"soundIsText", soundScene("notes.wav"), "/items/0/channels/0/plugins/0/panel/Name",
                 "the module cannot read it as a sound (is it audio?)"},
        BadScene{"soundIsAFolder", soundScene("folder.obj"), "/items/0/channels/0/plugins/0/panel/Name",
                 "folder.obj is a folder, expected a sound file"},
        BadScene{"soundIsMissing", soundScene("nothere.wav"), "/items/0/channels/0/plugins/0/panel/Name",
                 "control \"Name\": no such file: "},
        // Found by the scene fuzzer: a number too large for a double.
        BadScene{"numberOverflow", "{\"items\": [],\n \"fps\": 0.6e00000047683716}", "line 2, column 9",
                 "a number too large"},
        // An image that says it is 0 pixels wide.
        BadScene{"backgroundWidthZero", std::string(R"({"background": "zero.png", "items": [)") + kTri + "]}",
                 "/background", "zero.png"}),
    [](const auto &info) { return std::string(info.param.name); });

// The scene named is a folder, or is not there: the message names it.
TEST(BadInputPath, TheSceneIsAFolderOrMissing) {
  const fs::path dir = zq::test::scratchDir("bad-input-path");
  fs::create_directories(dir / "scene.json");
  for (const fs::path &scene : {dir / "scene.json", dir / "gone.json"}) {
    const Outcome o = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out"));
    EXPECT_NE(o.exit, 0) << o.output;
    const std::vector<std::string> lines = linesOf(o.output);
    ASSERT_EQ(lines.size(), 1u) << o.output;
    EXPECT_NE(lines[0].find(scene.string()), std::string::npos) << lines[0];
    EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{});
  }
}

// A binary glTF file whose BIN chunk claims its header's 8 bytes more than the file holds
// (found by the glTF fuzzer).
std::string glbBinPastEnd() {
  return zq::test::glbFile(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}]})",
                           std::string(8, '\0'), 8);
}

// A mesh file the importer refuses: one message naming that file and what is wrong in it.
TEST(BadInputPath, AMeshFileTheImporterRefuses) {
  const fs::path dir = zq::test::scratchDir("bad-input-mesh");
  write(dir / "past-end.glb", glbBinPastEnd());
  write(dir / "words.obj", "v 0 0 zero\n");
  struct Case {
    const char *field, *file, *what;
  };
  for (const Case &c : {Case{"gltf", "past-end.glb", ": not a readable glTF file: its BIN chunk claims"},
                        Case{"obj", "words.obj", ":1: expected a number"}}) {
    SCOPED_TRACE(c.file);
    write(dir / "scene.json", std::string(R"({"items": [{"name": "A", "type": "object", "mesh": {")") +
                                  c.field + R"(": ")" + c.file + R"("}}]})");
    const Outcome o = zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(dir / "out"));
    EXPECT_EQ(o.exit, 1) << o.output;
    const std::vector<std::string> lines = linesOf(o.output);
    ASSERT_EQ(lines.size(), 1u) << o.output;
    EXPECT_NE(lines[0].find((dir / c.file).string() + c.what), std::string::npos) << lines[0];
    EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{});
  }
}

// --out names a file, or a folder holding a file where an output folder goes: one
// message naming it, a non-zero exit, and the file left as it was.
TEST(BadInputPath, TheOutputFolderIsAFile) {
  const fs::path dir = zq::test::scratchDir("bad-input-out");
  write(dir / "scene.json", std::string(R"({"frames": [0, 1], "items": [)") + kTri + "]}");
  write(dir / "taken", "kept\n");
  fs::create_directories(dir / "out");
  write(dir / "out" / "objects", "kept\n");
  for (const fs::path &file : {dir / "taken", dir / "out" / "objects"}) {
    SCOPED_TRACE(file.string());
    const fs::path out = file.filename() == "objects" ? dir / "out" : file;
    const Outcome o = zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(out));
    EXPECT_EQ(o.exit, 1) << o.output;
    const std::vector<std::string> lines = linesOf(o.output);
    ASSERT_EQ(lines.size(), 1u) << o.output;
    EXPECT_NE(lines[0].find(file.string() + " is a file; expected a folder"), std::string::npos) << lines[0];
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
  }
  EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{"objects"});
}

}  // namespace
