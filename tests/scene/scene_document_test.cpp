// Scene files: what a person writes is read in full, saved back the same, and every fault
// names the file, the place and what was expected.
#include <gtest/gtest.h>

#include <fstream>

#include "module_fixture.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_write.hpp"

namespace {

using nlohmann::json;

// Wraps the text of a single item in the smallest document the reader takes, one whose sole member
// is "items". The item is therefore always number 0, which is why the places expected below begin
// with /items/0.
std::string withItem(const std::string &item) { return std::string(R"({"items": [)") + item + "]}"; }

// An object, a light and a camera between them use inline points, a vertex map, saved handler
// data, a keyed channel with its own handler, panel values and an image filter. The filter has no
// "data" member on purpose: the test below tells that apart from data that is present.
const char *kScene = R"({
  "format": "zqscene",
  "fps": 24,
  "frames": [1, 48],
  "render": {"width": 160, "height": 120},
  "items": [
    {"name": "Face", "type": "object", "position": [0, 1, 0], "colour": [0.9, 0.7, 0.6],
     "mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [[0,1,2]],
              "vmaps": [{"type": "MORF", "name": "Mouth.Open", "values": {"1": [0, -0.5, 0]}}]},
     "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer",
                  "data": [{"int": [1]}, {"text": "Mouth"}]}]},
    {"name": "Key", "type": "light", "intensity": 0.8,
     "channels": [{"name": "Intensity", "value": 1.0, "keys": [[0, 0.5], [1.5, 1.0]],
                   "plugins": [{"class": "ChannelHandler", "server": "ZQ_SoundRig",
                                "panel": {"Name": "sounds/voice.wav", "Filter Strength": 50}}]}]},
    {"name": "Camera", "type": "camera", "position": [0, 0, 4], "target": [0, 0.5, 0], "fov": 35}
  ],
  "filters": [{"class": "ImageFilterHandler", "server": "ZQ_TextureFilter"}]
})";

// Reads the text, checks the values that take some working out, then saves, reads and saves again.
// The second save is compared with the first and not with kScene, because a save may spell out a
// member the text left out, as the soundtrack test shows for a time offset of 0.
TEST(SceneDocument, ReadsEverythingAndSavesItBackTheSame) {
  auto dir = zq::test::scratchDir("scene-doc");
  // The text comes from memory and no demo.json is written. The path serves to name the file in
  // errors and to give the folder that relative names start from.
  zq::SceneDocument doc = zq::parseScene(kScene, dir / "demo.json");
  EXPECT_EQ(doc.framesPerSecond, 24);
  EXPECT_EQ(doc.firstFrame, 1);
  EXPECT_EQ(doc.lastFrame, 48);
  ASSERT_EQ(doc.items.size(), 3u);
  const auto &face = doc.items[0];
  EXPECT_EQ(face.kind, zq::ItemKind::Object);
  // Both levels have to be there before the next line reaches through them, so this is an ASSERT:
  // a failure ends the test here instead of dereferencing nothing.
  ASSERT_TRUE(face.mesh && face.mesh->inlineMesh);
  // One flag per point of the mesh, not one per value given. The map has a value for point 1 of
  // three, so the flags are 0, 1, 0.
  EXPECT_EQ(face.mesh->inlineMesh->maps[0].has, (std::vector<std::uint8_t>{0, 1, 0}));
  ASSERT_TRUE(face.plugins[0].data);
  // The two entries are {"int": [1]} and {"text": "Mouth"}; the count is of entries, not of the
  // numbers inside them.
  EXPECT_EQ(face.plugins[0].data->size(), 2u);
  const auto &intensity = doc.items[1].channels.at(0);
  EXPECT_EQ(intensity.keys.size(), 2u);
  // The panel is a list of name and value pairs in the order written, so entry 0 below is "Name"
  // and entry 1 is "Filter Strength".
  ASSERT_EQ(intensity.plugins[0].panel.size(), 2u);
  EXPECT_EQ(intensity.plugins[0].panel[0].second.get<std::string>(), (dir / "sounds/voice.wav").string())
      << "a sound named in a panel is found next to the scene file";
  EXPECT_FALSE(doc.filters[0].data) << "a filter without data starts as a new instance";

  // The folder passed here is the one paths are made relative to. The full path held in the
  // document, dir/sounds/voice.wav, is thus written as sounds/voice.wav again.
  nlohmann::ordered_json saved = zq::toJson(doc, dir);
  EXPECT_EQ(saved["items"][1]["channels"][0]["plugins"][0]["panel"]["Name"], "sounds/voice.wav");
  // The second path must lie in the same folder as the first. From another folder sounds/voice.wav
  // would resolve to a different file, and the second save would no longer match.
  zq::SceneDocument again = zq::parseScene(saved.dump(2), dir / "saved.json");
  EXPECT_EQ(zq::toJson(again, dir), saved);
  // With members sorted by name "filters" would come ahead of "format", so this fails if the
  // ordered JSON type is swapped for the plain one.
  EXPECT_EQ(saved.begin().key(), "format") << "saved members keep their order";
}

// A map's values as an object of point index to values, or as parallel lists of point
// indices and values: the same map either way.
TEST(SceneDocument, VertexMapValuesReadTheSameInEitherForm) {
  auto dir = zq::test::scratchDir("scene-vmap-forms");
  // Both forms go into the same scene of four points and a map of two values per point, so a
  // difference in the result can come from the form alone. The closing text ends, in turn, the
  // map, the list of maps, the mesh and the item.
  auto sceneWith = [](const std::string &values) {
    return withItem(R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0],[1,0,0],[0,1,0],[1,1,0]],
        "vmaps": [{"type": "WGHT", "name": "w", "dimension": 2, "values": )" +
                    values + "}]}}");
  };
  // Point 3 is given before point 1 here and in the parallel lists below, so the result has to be
  // placed by index and not by the order of arrival.
  const auto byKey = zq::parseScene(sceneWith(R"({"3": [0.5, 1], "1": [-2, 4]})"), dir / "a.json");
  const auto parallel =
      zq::parseScene(sceneWith(R"({"points": [3, 1], "offsets": [[0.5, 1], [-2, 4]]})"), dir / "b.json");
  const auto &a = byKey.items[0].mesh->inlineMesh->maps.at(0);
  const auto &b = parallel.items[0].mesh->inlineMesh->maps.at(0);
  // One side is checked against written-out numbers and the other against that side. Comparing the
  // two forms with each other alone would pass if both were wrong in the same way.
  EXPECT_EQ(b.has, (std::vector<std::uint8_t>{0, 1, 0, 1}));
  // The values are stored densely, two for each of the four points, with value c of point p at p *
  // 2 + c. Point 1 fills places 2 and 3 with -2 and 4, point 3 fills places 6 and 7 with 0.5 and
  // 1. Points without a value hold zeros, and the flags above are what tells them from a point
  // given zeros.
  EXPECT_EQ(b.values, (std::vector<float>{0, 0, -2, 4, 0, 0, 0.5f, 1}));
  EXPECT_EQ(a.has, b.has);
  EXPECT_EQ(a.values, b.values);
}

// The reader keeps members in the order written however many there are (panel edits
// apply in that order), and refuses a name given twice in one object, small or large:
// which of the two values was meant cannot be known.
TEST(SceneDocument, MembersKeepTheirOrderInLargeObjectsToo) {
  auto dir = zq::test::scratchDir("scene-member-order");
  std::string panel;
  // The names run downwards, from "L39": 0 to "L0": 39, so a reader that sorted its members would
  // be caught. The inner parentheses are needed: they make a std::string first, where adding the
  // separator straight to the literal would be adding two pointers.
  for (int i = 0; i < 40; ++i) panel += (i ? ", " : "") + ("\"L" + std::to_string(39 - i) + "\": " + std::to_string(i));
  // The extra text lands directly after the fortieth member, so it must be empty or start with a
  // comma. The panel is captured by reference, and the calls come after the loop has filled it.
  auto scene = [&](const std::string &more) {
    return withItem(R"({"name": "A", "type": "null", "plugins": [{"class": "C", "server": "S", "panel": {)" + panel +
                    more + "}}]}");
  };
  const auto doc = zq::parseScene(scene(""), dir / "a.json");
  const auto &edits = doc.items[0].plugins[0].panel;
  ASSERT_EQ(edits.size(), 40u);
  // Entry 0 must be L39 and entry 39 must be L0.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(edits[i].first, "L" + std::to_string(39 - i));
  // The large object gets a second L5 as its forty-first member, far from the first, which stands
  // at place 34 with the value 34. The small one repeats "name" within three members.
  for (const std::string &text : {scene(R"(, "L5": 100)"), withItem(R"({"name": "A", "type": "null", "name": "B"})")}) {
    try {
      zq::parseScene(text, dir / "a.json");
      // ADD_FAILURE does not leave the function, so the second text is still tried when the first
      // is accepted.
      ADD_FAILURE() << "a name given twice was taken: " << text;
    } catch (const zq::SceneFormatError &e) {
      EXPECT_NE(std::string(e.what()).find("found this one twice"), std::string::npos) << e.what();
      // Both texts pass through this one check, so it accepts either place: the panel member for
      // the large object, the item's name for the small one.
      EXPECT_TRUE(std::string(e.what()).find("/plugins/0/panel/L5") != std::string::npos ||
                  std::string(e.what()).find("/items/0/name") != std::string::npos)
          << e.what();
    }
  }
}

// The user's own channels and an item's rotation are read and saved back as written.
TEST(SceneDocument, UserChannelsAndRotationSaveBackTheSame) {
  auto dir = zq::test::scratchDir("scene-user-channels");
  // Rotation.P is a channel an object has, so it needs no mark. Mood is not, and without "user":
  // true the reader would refuse it, as the channel rows of the error table show.
  const auto doc = zq::parseScene(withItem(R"({"name": "A", "type": "object", "rotation": [90, -45, 10],
      "mesh": {"points": [[0,0,0]]},
      "channels": [{"name": "Rotation.P", "value": 5}, {"name": "Mood", "user": true, "value": 2}]})"),
                                  dir / "a.json");
  const auto &item = doc.items.at(0);
  EXPECT_EQ(item.rotation, (std::array<double, 3>{90, -45, 10}));
  ASSERT_EQ(item.channels.size(), 2u);
  EXPECT_FALSE(item.channels[0].user);
  EXPECT_TRUE(item.channels[1].user);
  const auto saved = zq::toJson(doc, dir);
  // The list is parsed as integers while the document holds doubles. The JSON library compares
  // numbers by value across the two, so 90 equals 90.0.
  EXPECT_EQ(saved["items"][0]["rotation"], nlohmann::ordered_json::parse("[90, -45, 10]"));
  EXPECT_EQ(saved["items"][0]["channels"][1]["user"], true);
  // The mark is written when it is true and left out otherwise, so an ordinary channel does not
  // gain a member it never had.
  EXPECT_FALSE(saved["items"][0]["channels"][0].contains("user"));
  EXPECT_EQ(zq::toJson(zq::parseScene(saved.dump(), dir / "b.json"), dir), saved);
}

// One faulty scene and the error it must give. The text is an owning string because withItem
// returns a temporary, while the name and the expected words point at literals, which last for the
// whole run.
struct Bad {
  // Becomes the end of the test's name through the function at the foot of the table. GoogleTest
  // wants such names unique and made of letters, digits and underscores.
  const char *name;
  std::string text;
  // A JSON path when the text could be read, otherwise a line and column, both counted from 1. In
  // numberOverflow the second line is a space, "fps", a colon, a space and then the number, which
  // puts the number's first digit at column 9. A slash within a member's name is not escaped: key
  // 2 of envelope G/E ends in /envelopes/G/E/2.
  std::string where;  // after "<file>: "
  // A part of the message, not the whole of it, so a row pins the words that matter and leaves the
  // rest free.
  const char *expected;
};

// Has no state of its own; it carries the row under test, and each row runs and is reported as a
// separate test.
class SceneErrors : public ::testing::TestWithParam<Bad> {};

// Sets up the files the rows refer to, reads the row's text and compares the error. An exception
// of another type is not caught here, so GoogleTest reports it as a failure.
TEST_P(SceneErrors, NameTheFileThePlaceAndWhatWasExpected) {
  auto dir = zq::test::scratchDir("scene-errors");
  // A folder with a file's name, so that a check for mere existence is not enough: the rows for a
  // mesh and for a sound both expect it to be reported as a folder.
  std::filesystem::create_directories(dir / "folder.obj");
  // These two files must exist so that rows such as twoMeshSources and soundtrackTwice reach the
  // fault they are about and do not stop at "no such file". Each stream is a temporary, closed at
  // the end of its statement and so written out before the scene is read.
  std::ofstream(dir / "face.obj") << "v 0 0 0\n";
  std::ofstream(dir / "voice.wav") << "RIFF";
  const auto file = dir / "bad.json";
  try {
    zq::parseScene(GetParam().text, file);
    FAIL() << "accepted: " << GetParam().text;
  } catch (const zq::SceneFormatError &e) {
    // The place is compared whole, file name included, so an error reported one level too high or
    // too low fails.
    EXPECT_EQ(e.where(), file.string() + ": " + GetParam().where) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scene, SceneErrors,
    ::testing::Values(
        Bad{"brokenJson", "{\n  \"items\": [,]\n}", "line 2, column 13", "not valid JSON"},
        // Found by the scene fuzzer: the JSON reader's overflow is its own kind of error.
        Bad{"numberOverflow", "{\"items\": [],\n \"fps\": 0.6e00000047683716}", "line 2, column 9",
            "a number too large for a double"},
        Bad{"noItems", "{}", "/", "expected a member \"items\""},
        Bad{"unknownMember", R"({"items": [], "frame": [0, 1]})", "/frame", "unknown member \"frame\""},
        Bad{"negativeFrame", R"({"items": [], "frames": [-1, 5]})", "/frames/0", "first frame of 0 or more"},
        Bad{"backwardsRange", R"({"items": [], "frames": [5, 2]})", "/frames/1", "not before the first"},
        Bad{"wrongType", withItem(R"({"name": "A", "type": "object", "position": "up"})"), "/items/0/position",
            "expected an array of 3 numbers"},
        Bad{"unknownKind", withItem(R"({"name": "A", "type": "spline"})"), "/items/0/type",
            "expected object, light, camera or null"},
        Bad{"missingFile", withItem(R"({"name": "A", "type": "object", "mesh": {"obj": "nope.obj"}})"),
            "/items/0/mesh/obj", "no such file"},
        Bad{"folderAsFile", withItem(R"({"name": "A", "type": "object", "mesh": {"obj": "folder.obj"}})"),
            "/items/0/mesh/obj", "found a folder"},
        Bad{"twoMeshSources", withItem(R"({"name": "A", "type": "object", "mesh": {"obj": "face.obj", "points": []}})"),
            "/items/0/mesh", "exactly one of"},
        Bad{"meshOnALight", withItem(R"({"name": "A", "type": "light", "mesh": {"obj": "face.obj"}})"), "/items/0/mesh",
            "only an object has a mesh"},
        Bad{"pluginWithoutServer", withItem(R"({"name": "A", "type": "null", "plugins": [{"class": "X"}]})"),
            "/items/0/plugins/0", "expected a member \"server\""},
        Bad{"badSavedData",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "data": [{"int": ["1"]}]}]})"),
            "/items/0/plugins/0/data/0/int/0", "expected a 32-bit integer"},
        Bad{"keysOutOfOrder",
            withItem(
                R"({"name": "A", "type": "null", "channels": [{"name": "C", "user": true, "keys": [[1, 0], [0.5, 1]]}]})"),
            "/items/0/channels/0/keys/1", "increasing time"},
        // Two keys at one time: one of them would be lost without a word.
        Bad{"keysAtEqualTimes",
            withItem(
                R"({"name": "A", "type": "null", "channels": [{"name": "C", "user": true, "keys": [[0, 0], [0.5, 1], [0.5, 5], [1, 0]]}]})"),
            "/items/0/channels/0/keys/2", "increasing time"},
        Bad{"envelopeKeysAtEqualTimes",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "envelopes": {"G/E": [[0, 0], [0.5, 1], [0.5, 5]]}}]})"),
            "/items/0/plugins/0/envelopes/G/E/2", "increasing time"},
        Bad{"envelopeEntryKeysAtEqualTimes",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "envelopes": {"G/E": {"keys": [[0, 0], [0, 1]]}}}]})"),
            "/items/0/plugins/0/envelopes/G/E/keys/1", "increasing time"},
        Bad{"vmapIndexOutOfRange",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"4": [0,0,0]}}]}})"),
            "/items/0/mesh/vmaps/0/values/4", "point index below 1"},
        // The index one past the last point: the first that is out of range.
        Bad{"vmapIndexAtPointCount",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0],[1,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"2": [0,0,0]}}]}})"),
            "/items/0/mesh/vmaps/0/values/2", "expected a point index below 2 as the key"},
        Bad{"parallelIndexAtPointCount",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0],[1,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [0, 2], "offsets": [[0,0,0],[0,0,0]]}}]}})"),
            "/items/0/mesh/vmaps/0/values/points/1", "expected a point index below 2"},
        Bad{"parallelLengthsDiffer",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0],[1,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [0, 1], "offsets": [[0,0,0]]}}]}})"),
            "/items/0/mesh/vmaps/0/values/offsets", "expected 2 values, one per point index, found 1"},
        Bad{"parallelPointRepeated",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0],[1,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [1, 1], "offsets": [[0,0,0],[1,1,1]]}}]}})"),
            "/items/0/mesh/vmaps/0/values/points/1", "1 is repeated"},
        Bad{"parallelIndexOutOfRange",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [3], "offsets": [[0,0,0]]}}]}})"),
            "/items/0/mesh/vmaps/0/values/points/0", "point index below 1"},
        Bad{"parallelWrongDimension",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [0], "offsets": [[0,0]]}}]}})"),
            "/items/0/mesh/vmaps/0/values/offsets/0", "expected 3 values"},
        Bad{"parallelWithoutOffsets",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [0]}}]}})"),
            "/items/0/mesh/vmaps/0/values", "expected a member \"offsets\""},
        // A channel is one its item's type has, or the user's own, marked so.
        Bad{"channelInLowerCase", withItem(R"({"name": "A", "type": "object", "channels": [{"name": "scale.x"}]})"),
            "/items/0/channels/0/name",
            "unknown channel \"scale.x\" of an object (its channels: Position.X, Position.Y, Position.Z, Scale.X, "
            "Scale.Y, Scale.Z, Rotation.H, Rotation.P, Rotation.B; nearest: Scale.X); a channel of the user's own is "
            "marked \"user\": true"},
        Bad{"channelNoAxis", withItem(R"({"name": "A", "type": "null", "channels": [{"name": "Scale.W"}]})"),
            "/items/0/channels/0/name", "nearest: Scale.X)"},
        Bad{"channelMisspelt", withItem(R"({"name": "K", "type": "light", "channels": [{"name": "Intensty"}]})"),
            "/items/0/channels/0/name",
            "of a light (its channels: Position.X, Position.Y, Position.Z, Scale.X, Scale.Y, "
            "Scale.Z, Intensity; nearest: Intensity)"},
        Bad{"channelOfAnotherType", withItem(R"({"name": "C", "type": "camera", "channels": [{"name": "Intensity"}]})"),
            "/items/0/channels/0/name", "unknown channel \"Intensity\" of a camera"},
        Bad{"userChannelTakesAKnownName",
            withItem(R"({"name": "A", "type": "null", "channels": [{"name": "Scale.X", "user": true}]})"),
            "/items/0/channels/0/name", "\"Scale.X\" is a channel of a null; a channel of the user's own needs a name"},
        Bad{"userNotABoolean", withItem(R"({"name": "A", "type": "null", "channels": [{"name": "Mine", "user": 1}]})"),
            "/items/0/channels/0/user", "expected true"},
        Bad{"cameraRotation", withItem(R"({"name": "C", "type": "camera", "rotation": [0, 90, 0]})"),
            "/items/0/rotation", "a camera turns toward its \"target\""},
        Bad{"lightRotation", withItem(R"({"name": "L", "type": "light", "rotation": [0, 90, 0]})"), "/items/0/rotation",
            "a light shines along its \"direction\""},
        Bad{"rotationOfTwo", withItem(R"({"name": "A", "type": "null", "rotation": [0, 90]})"), "/items/0/rotation",
            "expected an array of 3 numbers"},
        Bad{"duplicateName",
            std::string(R"({"items": [{"name": "A", "type": "null"}, {"name": "A", "type": "null"}]})"),
            "/items/1/name", "is taken"},
        Bad{"envelopeOfNumber",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "envelopes": {"G/E": 3}}]})"),
            "/items/0/plugins/0/envelopes/G/E", "expected an envelope"},
        Bad{"envelopeUnknownMember",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "envelopes": {"G/E": {"key": []}}}]})"),
            "/items/0/plugins/0/envelopes/G/E/key", "unknown member \"key\" of an envelope"},
        Bad{"envelopeHandlerWithoutServer",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "envelopes": {"G/E": {"plugins": [{"class": "C"}]}}}]})"),
            "/items/0/plugins/0/envelopes/G/E/plugins/0", "expected a member \"server\""},
        Bad{"zeroWidth", R"({"items": [], "render": {"width": 0}})", "/render/width", "width of 1 to 8192"},
        // Finite as doubles, infinite as the floats they are kept in.
        Bad{"colourPastFloat", withItem(R"({"name": "A", "type": "object", "colour": [0.5, 1e39, 0]})"),
            "/items/0/colour/1", "expected a number a single-precision float holds"},
        Bad{"mapValuePastFloat",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"0": [0, -1e39, 0]}}]}})"),
            "/items/0/mesh/vmaps/0/values/0/1", "expected a number a single-precision float holds"},
        Bad{"parallelOffsetPastFloat",
            withItem(
                R"({"name": "A", "type": "object", "mesh": {"points": [[0,0,0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"points": [0], "offsets": [[4e38, 0, 0]]}}]}})"),
            "/items/0/mesh/vmaps/0/values/offsets/0/0", "expected a number a single-precision float holds"},
        Bad{"savedFloatPastFloat",
            withItem(
                R"({"name": "A", "type": "null", "plugins": [{"class": "X", "server": "Y", "data": [{"float": [1, 1e39]}]}]})"),
            "/items/0/plugins/0/data/0/float/1", "expected a number a single-precision float holds"},
        Bad{"soundtrackNotAList", R"({"items": [], "soundtrack": {"file": "voice.wav"}})", "/soundtrack",
            "expected a list of sounds"},
        Bad{"soundtrackBareName", R"({"items": [], "soundtrack": ["voice.wav"]})", "/soundtrack/0",
            "expected a sound of the soundtrack (an object)"},
        Bad{"soundtrackWithoutFile", R"({"items": [], "soundtrack": [{"timeOffset": 1}]})", "/soundtrack/0",
            "expected a member \"file\""},
        Bad{"soundtrackUnknownMember", R"({"items": [], "soundtrack": [{"file": "voice.wav", "offset": 1}]})",
            "/soundtrack/0/offset",
            "unknown member \"offset\" of a sound of the soundtrack (expected one of: file, timeOffset)"},
        Bad{"soundtrackMissingFile", R"({"items": [], "soundtrack": [{"file": "gone.wav"}]})", "/soundtrack/0/file",
            "no such file"},
        Bad{"soundtrackFolder", R"({"items": [], "soundtrack": [{"file": "folder.obj"}]})", "/soundtrack/0/file",
            "expected a sound file, found a folder"},
        Bad{"soundtrackEmptyName", R"({"items": [], "soundtrack": [{"file": ""}]})", "/soundtrack/0/file",
            "expected the path of a sound file"},
        Bad{"soundtrackOffsetText", R"({"items": [], "soundtrack": [{"file": "voice.wav", "timeOffset": "1 s"}]})",
            "/soundtrack/0/timeOffset", "expected a number"},
        Bad{"soundtrackOffsetOverflow",
            "{\"items\": [],\n \"soundtrack\": [{\"file\": \"voice.wav\", \"timeOffset\": 1e999}]}",
            "line 2, column 53", "a number too large for a double"},
        Bad{"soundtrackTwice",
            R"({"items": [], "soundtrack": [{"file": "voice.wav"}, {"file": "./voice.wav", "timeOffset": 0}]})",
            "/soundtrack/1", "expected each sound once at a time offset"}),
    [](const auto &info) { return std::string(info.param.name); });

// The soundtrack's files are found next to the scene and saved relative to where the scene
// is saved, through a symbolic link to the folder as well; a scene without one saves none.
TEST(SceneDocument, TheSoundtrackSavesBackRelativeToTheScene) {
  auto dir = zq::test::scratchDir("scene-soundtrack");
  // Creates the folder "real" along with the one inside it; the link further down points at
  // "real".
  std::filesystem::create_directories(dir / "real" / "sounds");
  std::ofstream(dir / "real" / "sounds" / "voice.wav") << "RIFF";
  // Creating a link fails if one is already there, as after an earlier run in a folder that was
  // kept. Removing a symbolic link takes away the link and not the folder it points to, and it is
  // no error if there is none.
  std::filesystem::remove(dir / "link");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // One file may appear twice as long as the offsets differ, here 0 by omission and -1.5. The same
  // file at the same offset is the soundtrackTwice fault.
  const std::string text =
      R"({"items": [], "soundtrack": [{"file": "sounds/voice.wav"}, {"file": "sounds/voice.wav", "timeOffset": -1.5}]})";
  const zq::SceneDocument doc = zq::parseScene(text, dir / "real" / "scene.json");
  ASSERT_EQ(doc.soundtrack.size(), 2u);
  EXPECT_EQ(doc.soundtrack[0].file, dir / "real" / "sounds" / "voice.wav");
  EXPECT_EQ(doc.soundtrack[0].timeOffset, 0);
  EXPECT_EQ(doc.soundtrack[1].timeOffset, -1.5);
  // The offset of 0 that the text left out is expected in the save, written out.
  const auto expected = json::parse(
      R"([{"file": "sounds/voice.wav", "timeOffset": 0.0}, {"file": "sounds/voice.wav", "timeOffset": -1.5}])");
  // Converted to the plain JSON type, which sorts an object's members, so the order in which
  // "file" and "timeOffset" are written plays no part in the comparison.
  EXPECT_EQ(json(zq::toJson(doc, dir / "real")["soundtrack"]), expected);
  // The sound is held as a path through "real" while the save goes to "link". Comparing the two as
  // text would give ../real/sounds/voice.wav, so the link has to be resolved before the path is
  // made relative.
  EXPECT_EQ(json(zq::toJson(doc, dir / "link")["soundtrack"]), expected) << "saved through the link to its folder";
  // Saved one folder higher, the same sound gains the step down into "real".
  EXPECT_EQ(json(zq::toJson(doc, dir)["soundtrack"])[0]["file"], "real/sounds/voice.wav");
  EXPECT_FALSE(zq::toJson(zq::parseScene(R"({"items": []})", dir / "s.json"), dir).contains("soundtrack"));
}

// An envelope entry is a bare key list, or keys with the channel handlers on the
// envelope's channel; each is written back as it came.
TEST(SceneDocument, EnvelopeEntriesCarryTheirChannelHandlers) {
  auto dir = zq::test::scratchDir("scene-envelopes");
  // The three entries are the three shapes an envelope can take: keys with handlers, a bare key
  // list, and handlers without keys.
  const std::string text = withItem(R"({"name": "Face", "type": "null", "plugins": [
      {"class": "DisplacementHandler", "server": "ZQ_MorphMixer", "envelopes": {
        "Mouth/Open": {"keys": [[0, 0], [1, 0.5]],
                       "plugins": [{"class": "ChannelHandler", "server": "ZQ_SoundRig",
                                    "panel": {"Name": "speech.wav", "Scale": "3"}}]},
        "Brow/Up": [[0, 1]],
        "Blink/Left": {"plugins": [{"class": "ChannelHandler", "server": "ZQ_TextureChannel"}]}}}]})");
  const zq::SceneDocument doc = zq::parseScene(text, dir / "face.json");
  const auto &envs = doc.items.at(0).plugins.at(0).envelopes;
  ASSERT_EQ(envs.size(), 3u);
  // The slash belongs to the name; the path is kept as one string and not split into group and
  // envelope.
  EXPECT_EQ(envs[0].path, "Mouth/Open");
  EXPECT_EQ(envs[0].keys.size(), 2u);
  ASSERT_EQ(envs[0].plugins.size(), 1u);
  EXPECT_EQ(envs[0].plugins[0].server, "ZQ_SoundRig");
  // A sound named by a handler inside an envelope is resolved against the scene's folder just as
  // one on an item's channel is.
  EXPECT_EQ(envs[0].plugins[0].panel[0].second.get<std::string>(), (dir / "speech.wav").string());
  EXPECT_TRUE(envs[1].plugins.empty());
  EXPECT_TRUE(envs[2].keys.empty());

  const nlohmann::ordered_json saved = zq::toJson(doc, dir);
  const auto &written = saved["items"][0]["plugins"][0]["envelopes"];
  // Brow/Up has no handlers, so there is nothing that would call for the object form with "keys"
  // and "plugins".
  EXPECT_EQ(written["Brow/Up"], json::parse("[[0, 1]]")) << "a bare key list stays one";
  EXPECT_EQ(written["Mouth/Open"]["plugins"][0]["panel"]["Name"], "speech.wav");
  EXPECT_FALSE(written["Blink/Left"].contains("keys")) << "no keys, no member";
  // Saving once more after a reread must give the same JSON, which covers all three shapes at
  // once, including the panel path made relative and resolved again.
  EXPECT_EQ(zq::toJson(zq::parseScene(saved.dump(), dir / "saved.json"), dir), saved);
}

// Both cases must arrive as the scene's own error type, so a caller needs one handler for a bad
// path and bad contents alike. The folder is worth its own check because on Linux opening one as a
// stream can succeed and fail only at the first read.
TEST(SceneDocument, AFolderOrMissingFileIsNotAScene) {
  auto dir = zq::test::scratchDir("scene-file");
  EXPECT_THROW(zq::readSceneFile(dir), zq::SceneFormatError);
  EXPECT_THROW(zq::readSceneFile(dir / "none.json"), zq::SceneFormatError);
}

}  // namespace
