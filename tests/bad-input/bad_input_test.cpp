// Malformed scenes through the zqhost command, as a user meets them: each gives one clear
// message naming the scene file (or the file it points to) and the place in it, a non-zero
// exit, and no output file (nothing half-written, no temporary left over).
#include <gtest/gtest.h>

#include <sys/stat.h>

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

void write(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A PNG whose header chunk says `width` by `height` (its checksum right), with no data.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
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
    {"class": "ChannelHandler", "server": "ZQ_SoundRig", "panel": {"Name": ")" +
         name + R"("}}]}]}]})";
}

// `depth` arrays nested in one another, as an attack on a reader that recurses.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// SoundRig's saved data, and PatternRig's texture layers, as `value`.
std::string dataScene(const std::string &value) {
  return R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
    {"class": "ChannelHandler", "server": "ZQ_SoundRig", "data": )" +
         value + "}]}]}]}";
}
std::string layerScene(const std::string &value) {
  return R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
    {"class": "ChannelHandler", "server": "ZQ_TextureChannel", "texture": {"layers": [{"kind": "noise", "x": )" +
         value + "}]}}]}]}]}";
}

// PatternRig's channel texture with `count` constant layers.
std::string layersScene(int count) {
  std::string layers;
  for (int i = 0; i < count; ++i) layers += std::string(i ? ", " : "") + R"({"kind": "constant"})";
  return R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
    {"class": "ChannelHandler", "server": "ZQ_TextureChannel", "texture": {"layers": [)" +
         layers + "]}}]}]}]}";
}

// A triangle with a MORF map whose one key is `key`.
std::string vmapKeyScene(const std::string &key) {
  return R"({"items": [{"name": "A", "type": "object", "mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]],
    "vmaps": [{"type": "MORF", "name": "M", "values": {")" +
         key + R"(": [0, 0, 1]}}]}}]})";
}

const char *kTri = R"({"name": "Tri", "type": "object",
                       "mesh": {"points": [[-1,-1,0],[1,-1,0],[0,1,0]], "polygons": [[0,1,2]]}})";

struct BadScene {
  const char *name;
  std::string scene;    // written to bad.json in a scratch folder
  std::string where;    // the place the message names, after the file
  std::string message;  // what it says is wrong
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
                   "mesh": {"points": [[0,0,"z"]], "polygons": []}}]})",
                 "/items/0/mesh/points/0/2", "expected a number"},
        BadScene{"panelList",
                 R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
                   {"class": "ChannelHandler", "server": "ZQ_SoundRig", "panel": ["Name"]}]}]}]})",
                 "/items/0/channels/0/plugins/0/panel", "expected panel edits"},
        BadScene{"savedIntText",
                 R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true, "plugins": [
                   {"class": "ChannelHandler", "server": "ZQ_SoundRig", "data": [{"int": ["x"]}]}]}]}]})",
                 "/items/0/channels/0/plugins/0/data/0", "expected"},
        // Missing fields.
        BadScene{"itemWithoutName", R"({"items": [{"type": "null"}]})", "/items/0", "name"},
        BadScene{"itemWithoutType", R"({"items": [{"name": "A"}]})", "/items/0", "type"},
        BadScene{"pluginWithoutServer",
                 R"({"items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true,
                   "plugins": [{"class": "ChannelHandler"}]}]}]})",
                 "/items/0/channels/0/plugins/0", "server"},
        BadScene{"polygonWithoutPoints", R"({"items": [{"name": "A", "type": "object",
                   "mesh": {"polygons": [[0,1,2]]}}]})",
                 "/items/0/mesh", "points"},
        // Frame ranges.
        BadScene{"negativeFirstFrame", R"({"frames": [-5, 3], "items": []})", "/frames", "frame"},
        BadScene{"backwardsFrames", R"({"frames": [5, 2], "items": []})", "/frames", "frame"},
        // A folder where a file belongs.
        BadScene{"objIsAFolder", R"({"items": [{"name": "A", "type": "object", "mesh": {"obj": "folder.obj"}}]})",
                 "/items/0/mesh/obj", "found a folder"},
        BadScene{"backgroundIsAFolder", R"({"background": "folder.obj", "items": []})", "/background",
                 "found a folder"},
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
        // Nesting deep enough to overflow a reader that recurses: refused where it passes
        // the limit, before anything is read.
        BadScene{"deepData", dataScene(nested(60000)), "line 2, column", "nested deeper than 256"},
        BadScene{"deepTextureLayer", layerScene(nested(50000)), "line 2, column", "nested deeper than 256"},
        BadScene{"deepItems", "{\"items\": " + nested(300) + "}", "line 1, column 266", "nested deeper than 256"},
        // What the mesh and texture services refuse, told at the place in the scene.
        BadScene{"morfOfOneDimension", R"({"items": [{"name": "A", "type": "object", "mesh": {"points": [[0,0,0]],
                   "vmaps": [{"type": "MORF", "name": "A.b", "dimension": 1, "values": {"0": [1]}}]}}]})",
                 "/items/0/mesh", "MORF map \"A.b\": dimension 1, expected 3"},
        BadScene{"tooManyTextureLayers", layersScene(65), "/items/0/channels/0/plugins/0/texture/layers",
                 "65 layers, expected at most 64"},
        // A member given twice: neither value is taken silently.
        BadScene{"repeatedName", R"({"items": [{"name": "A", "type": "null", "name": "B"}]})", "/items/0/name",
                 "found this one twice"},
        BadScene{"repeatedPoint", vmapKeyScene(R"(1": [0, 0, 1], "1)"), "/items/0/mesh/vmaps/0/values/1",
                 "found this one twice"},
        // A vertex map's point index has one spelling: plain decimal.
        BadScene{"vmapKeyLeadingZero", vmapKeyScene("01"), "/items/0/mesh/vmaps/0/values/01", "plain decimal"},
        BadScene{"vmapKeySpace", vmapKeyScene(" 1"), "/items/0/mesh/vmaps/0/values/ 1", "plain decimal"},
        BadScene{"vmapKeyPlus", vmapKeyScene("+1"), "/items/0/mesh/vmaps/0/values/+1", "plain decimal"},
        BadScene{"vmapKeyPast32Bits", vmapKeyScene("4294967297"), "/items/0/mesh/vmaps/0/values/4294967297", "below 3"},
        BadScene{"vmapKeyHuge", vmapKeyScene("18446744073709551617"),
                 "/items/0/mesh/vmaps/0/values/18446744073709551617", "below 3"},
        // An image that says it is 0 pixels wide.
        BadScene{"backgroundWidthZero", std::string(R"({"background": "zero.png", "items": [)") + kTri + "]}",
                 "/background", "zero.png"}),
    [](const auto &info) { return std::string(info.param.name); });

// Keys at equal times, refused by every command that reads a scene, at the key that
// repeats the time: a channel's keys and an envelope entry's.
struct EqualTimes {
  const char *name;
  const char *command;  // "zqhost <command> <scene> <rest>"
  const char *rest;
  std::string scene;
  const char *where;
};

class EqualKeyTimes : public ::testing::TestWithParam<EqualTimes> {};

TEST_P(EqualKeyTimes, AreRefusedAtTheRepeatedKey) {
  const EqualTimes &c = GetParam();
  const fs::path dir = zq::test::scratchDir("bad-input-equal-times");
  write(dir / "bad.json", c.scene);
  const Outcome o = zq::test::runCommand("cd " + quoted(dir) + " && timeout 10 " + std::string(ZQ_ZQHOST) + " " +
                                         c.command + " bad.json " + c.rest);
  EXPECT_EQ(o.exit, 1) << o.output;
  const std::vector<std::string> lines = linesOf(o.output);
  ASSERT_EQ(lines.size(), 1u) << o.output;
  EXPECT_NE(lines[0].find(std::string("zqhost ") + c.command + ": bad.json: " + c.where +
                          ": expected keys in increasing time"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(filesUnder(dir), std::vector<std::string>{"bad.json"}) << "nothing written";
}

const std::string kEqualChannelKeys =
    R"({"items": [{"name": "A", "type": "null", "channels": [{"name": "C", "user": true,
        "keys": [[0, 0], [0.5, 1], [0.5, 5], [1, 0]]}]}]})";
const std::string kEqualEnvelopeKeys =
    R"({"items": [{"name": "A", "type": "null", "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer",
        "envelopes": {"MorphGroup/Blink": {"keys": [[0, 0], [0.5, 1], [0.5, 5]]}}}]}]})";
constexpr const char *kChannelKey = "/items/0/channels/0/keys/2";
constexpr const char *kEnvelopeKey = "/items/0/plugins/0/envelopes/MorphGroup/Blink/keys/2";

INSTANTIATE_TEST_SUITE_P(
    Zqhost, EqualKeyTimes,
    ::testing::Values(EqualTimes{"runChannel", "run", "--out out", kEqualChannelKeys, kChannelKey},
                      EqualTimes{"panelChannel", "panel", "A", kEqualChannelKeys, kChannelKey},
                      EqualTimes{"serveChannel", "serve", "", kEqualChannelKeys, kChannelKey},
                      EqualTimes{"saveChannel", "save", "saved.json", kEqualChannelKeys, kChannelKey},
                      EqualTimes{"runEnvelope", "run", "--out out", kEqualEnvelopeKeys, kEnvelopeKey},
                      EqualTimes{"panelEnvelope", "panel", "A", kEqualEnvelopeKeys, kEnvelopeKey},
                      EqualTimes{"serveEnvelope", "serve", "", kEqualEnvelopeKeys, kEnvelopeKey}),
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
  return zq::test::glbFile(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}]})", std::string(8, '\0'), 8);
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
    write(dir / "scene.json", std::string(R"({"items": [{"name": "A", "type": "object", "mesh": {")") + c.field +
                                  R"(": ")" + c.file + R"("}}]})");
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

// What stands at a name a scene gives is not always a file: a FIFO would block the reader
// forever, /dev/zero would feed it until memory runs out. Each is refused at once, naming
// it; `timeout` ends a run that blocks.
struct SpecialFile {
  const char *name;
  std::string scene;  // written to scene.json beside "pipe" (a FIFO) and "zero" (-> /dev/zero)
  const char *file;   // the name the message gives
};

class SpecialFiles : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialFiles, AreRefusedWithoutBeingRead) {
  const SpecialFile &c = GetParam();
  const fs::path dir = zq::test::scratchDir("bad-input-special");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  write(dir / "scene.json", c.scene);
  const fs::path scene = c.scene.empty() ? dir / "pipe" : dir / "scene.json";
  const Outcome o = zq::test::runCommand("timeout 20 " + std::string(ZQ_ZQHOST) + " run " + quoted(scene) + " --out " +
                                         quoted(dir / "out"));
  EXPECT_EQ(o.exit, 1) << o.output;
  const std::vector<std::string> lines = linesOf(o.output);
  ASSERT_EQ(lines.size(), 1u) << o.output;
  EXPECT_NE(lines[0].find((dir / c.file).string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
  EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{});
}

std::string meshScene(const std::string &kind, const std::string &file) {
  return R"({"items": [{"name": "A", "type": "object", "mesh": {")" + kind + R"(": ")" + file + R"("}}]})";
}

INSTANTIATE_TEST_SUITE_P(
    Zqhost, SpecialFiles,
    ::testing::Values(SpecialFile{"objFifo", meshScene("obj", "pipe"), "pipe"},
                      SpecialFile{"objDevZero", meshScene("obj", "zero"), "zero"},
                      SpecialFile{"gltfFifo", meshScene("gltf", "pipe"), "pipe"},
                      SpecialFile{"backgroundFifo", R"({"background": "pipe", "items": []})", "pipe"},
                      SpecialFile{"backgroundDevZero", R"({"background": "zero", "items": []})", "zero"},
                      SpecialFile{"sceneFifo", "", "pipe"}),
    [](const auto &info) { return std::string(info.param.name); });

// An OBJ written by an editor that starts UTF-8 text with a byte-order mark: its first
// vertex is read, and a fault further on is blamed on its own line.
TEST(BadInputPath, AnObjWithAByteOrderMarkReadsFromItsFirstLine) {
  const fs::path dir = zq::test::scratchDir("bad-input-bom");
  const std::string bom = "\xEF\xBB\xBF";
  write(dir / "good.obj", bom + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  write(dir / "bad.obj", bom + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n");
  write(dir / "good.json",
        R"({"frames": [0, 0], "items": [{"name": "A", "type": "object", "mesh": {"obj": "good.obj"}}]})");
  const Outcome ok = zqhost("run " + quoted(dir / "good.json") + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(ok.exit, 0) << ok.output;
  EXPECT_EQ(zq::test::readFile(dir / "out" / "objects" / "A.0000.obj").find("v 0 0 0\n") != std::string::npos, true)
      << zq::test::readFile(dir / "out" / "objects" / "A.0000.obj");
  write(dir / "bad.json", meshScene("obj", "bad.obj"));
  const Outcome bad = zqhost("run " + quoted(dir / "bad.json") + " --out " + quoted(dir / "out-bad"));
  EXPECT_EQ(bad.exit, 1) << bad.output;
  EXPECT_NE(bad.output.find((dir / "bad.obj").string() + ":4: point index 4 out of range (3 points so far)"),
            std::string::npos)
      << bad.output;
}

// Names a command cannot use, and inputs that ask for more memory than there is: each is
// one message and exit 1, never an exception that aborts the command (exit 134).
struct Unusable {
  const char *name;
  std::string args;     // after "zqhost ", run in a folder holding copies of the demo
  std::string message;  // in what the command prints
};

class UnusableNames : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableNames, GiveOneMessageAndExitOne) {
  const Unusable &c = GetParam();
  const fs::path dir = zq::test::scratchDir("bad-input-names");
  // The demo in a folder whose name is Latin-1, not UTF-8, and its sound under a Latin-1
  // name beside the scene.
  fs::copy(ZQ_DEMO_DIR, dir / "lat\xE9");
  fs::copy(ZQ_DEMO_DIR, dir / "demo");
  fs::copy_file(fs::path(ZQ_DEMO_DIR) / "speech.wav", dir / "demo" / "voix\xE9.wav");
  ASSERT_EQ(mkfifo((dir / "pipe.so").c_str(), 0600), 0);
  const Outcome o =
      zq::test::runCommand("cd " + quoted(dir) + " && timeout 60 " + std::string(ZQ_ZQHOST) + " " + c.args);
  EXPECT_EQ(o.exit, 1) << o.output;
  EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(dir / "saved.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Zqhost, UnusableNames,
    ::testing::Values(
        Unusable{"setNameNotUtf8", "panel demo/demo.json Key --set Name=demo/voix\xE9.wav --save saved.json",
                 "voix\\xE9.wav\" is not UTF-8 text"},
        Unusable{"sceneFolderNotUtf8", "save lat\xE9/demo.json saved.json",
                 "/items/0/mesh/obj: \"lat\\xE9/head.obj\" is not UTF-8 text"},
        Unusable{"saveToEmptyName", "save demo/demo.json ''", "zqhost save: expected the path of the file to save to"},
        Unusable{"emptyScene", "save '' saved.json", "\"\": expected the path of a scene file"},
        Unusable{"validateEmptyName", "validate ''", "zqhost validate: \"\": expected the path of a module"},
        Unusable{"validateFifo", "validate pipe.so", "zqhost validate: pipe.so: not a regular file"}),
    [](const auto &info) { return std::string(info.param.name); });

// A mesh larger than the memory the process may have: the allocation that fails ends the
// command with one message, not an abort. (AddressSanitizer reserves its shadow memory
// up front, so a limit on address space cannot be set under it.)
TEST(BadInputPath, AnInputLargerThanMemoryGivesOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#else
  const fs::path dir = zq::test::scratchDir("bad-input-memory");
  {
    std::ofstream obj(dir / "big.obj", std::ios::binary);
    const std::string v = "v 0 0 0\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += v;
    for (int i = 0; i < 3000; ++i) obj << block;
    obj << "f 1 2 3\n";
  }
  write(dir / "scene.json",
        R"({"frames": [0, 0], "items": [{"name": "A", "type": "object", "mesh": {"obj": "big.obj"}}]})");
  const Outcome o =
      zq::test::runCommand("ulimit -v 200000 && " + std::string(ZQ_ZQHOST) + " run " + quoted(dir / "scene.json") +
                           " --no-render --threads 1 --out " + quoted(dir / "out"));
  EXPECT_EQ(o.exit, 1) << o.output;
  const std::vector<std::string> lines = linesOf(o.output);
  ASSERT_EQ(lines.size(), 1u) << o.output;
  EXPECT_NE(lines[0].find("zqhost run: out of memory"), std::string::npos) << lines[0];
#endif
}

// A plug-in folder holding a module cut short (a copy that did not finish; loading it
// killed the run with SIGBUS) and a library that is no module (loading it failed the
// scene): the run passes over the first with a warning naming it, does not load the
// second, and runs the scene with the module it names.
TEST(BadInputPath, APluginFolderWithFilesThatAreNoUsableModule) {
  const fs::path dir = zq::test::scratchDir("bad-input-plugins");
  const fs::path plugins = dir / "plugins";
  fs::copy(ZQ_TEST_PLUGIN_DIR, plugins);
  fs::copy_file(plugins / "patternrig.so", plugins / "broken.so");
  fs::resize_file(plugins / "broken.so", fs::file_size(plugins / "broken.so") / 3);
  fs::copy_file(plugins / "libzqtools3.so", plugins / "other.so");
  write(dir / "scene.json",
        R"({"frames": [0, 1], "items": [{"name": "N", "type": "null", "channels": [{"name": "C", "user": true,
    "plugins": [{"class": "ChannelHandler", "server": "ZQ_TextureChannel"}]}]}]})");
  const Outcome o = zqhost("run " + quoted(dir / "scene.json") + " --no-render --plugins " + quoted(plugins) +
                           " --out " + quoted(dir / "out"));
  EXPECT_EQ(o.exit, 0) << o.output;
  EXPECT_NE(o.output.find("zqhost: skipping " + (plugins / "broken.so").string() + ": truncated"), std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("other.so"), std::string::npos) << o.output;
  EXPECT_TRUE(fs::exists(dir / "out" / "channels.csv"));
}

// A glTF file may declare only so many elements in all unless the user allows more.
TEST(BadInputPath, AGltfFileOverTheElementLimitIsRefusedUnlessAllowed) {
  const fs::path dir = zq::test::scratchDir("bad-input-gltf-limit");
  const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  write(dir / "tri.glb", zq::test::glbFile(R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 36}],
          "bufferViews": [{"buffer": 0, "byteLength": 36}],
          "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
          "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})",
                                           std::string(reinterpret_cast<const char *>(points), sizeof points)));
  write(dir / "scene.json",
        R"({"frames": [0, 0], "items": [{"name": "A", "type": "object", "mesh": {"gltf": "tri.glb"}}]})");
  const std::string run = "run " + quoted(dir / "scene.json") + " --no-render --out " + quoted(dir / "out");
  const Outcome refused = zqhost(run + " --gltf-max-elements 2");
  EXPECT_EQ(refused.exit, 1) << refused.output;
  EXPECT_NE(refused.output.find((dir / "tri.glb").string() +
                                ": meshes[0].primitives[0].POSITION: the file declares more than 2 elements in all"),
            std::string::npos)
      << refused.output;
  const Outcome allowed = zqhost(run + " --gltf-max-elements 3");
  EXPECT_EQ(allowed.exit, 0) << allowed.output;
}

}  // namespace
