// A channel's and an envelope's "range": the value a loud sound drives is clamped into it
// after the channel handlers, what it drives (the mixer's morph, the light) takes the
// clamped value, and zqhost save keeps the range.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_line.hpp"
#include "sound_files.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Outcome = zq::test::CommandResult;
namespace audio = zqaudio3::testing;

// ZQ_ZQHOST comes from the build as a string literal, so std::string has to wrap it before the +
// can join it to the arguments. The arguments are shell words already, and a path among them goes
// through quoted first.
Outcome zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args); }
std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }

// A face whose mouth a loud sound opens 2.5 times over, and a light it brightens 3 times
// over, each with the range given (none when null).
fs::path loudScene(const fs::path &dir, const nlohmann::json &mouthRange, const nlohmann::json &lightRange) {
  audio::WriteSound(dir / "loud.wav", {audio::Format::Wav16, 8000, 1, 1.0}, audio::FullScale());
  // The scale is the second of the four floats, the one number in which the two handlers differ.
  auto sound = [](double scale) {
    return nlohmann::json{{"class", "ChannelHandler"},
                          {"server", "ZQ_SoundRig"},
                          {"data", {{{"float", {0.0, scale, 1.0, 0.0}}}}},
                          {"panel", {{"Name", "loud.wav"}}}};
  };
  // The morph moves point 2, the top one at y = 1, by -0.5, so a weight of 1 puts it at 0.5.
  // mouthY and the test's formula 1 - 0.5 * weight both rest on these two numbers.
  nlohmann::json scene = nlohmann::json::parse(R"({"frames": [0, 4], "items": [
    {"name": "Face", "type": "object",
     "mesh": {"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [[0, 1, 2]],
              "vmaps": [{"type": "MORF", "name": "Mouth.Open", "values": {"2": [0, -0.5, 0]}}]},
     "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer"}]},
    {"name": "Key", "type": "light"}]})");
  nlohmann::json mouth = {{"keys", {{0, 0}}}, {"plugins", {sound(2.5)}}};
  nlohmann::json intensity = {{"name", "Intensity"}, {"value", 0.2}, {"plugins", {sound(3.0)}}};
  // A null range leaves the key out altogether, so the scene then has no range at all rather than
  // one that is null.
  if (!mouthRange.is_null()) mouth["range"] = mouthRange;
  if (!lightRange.is_null()) intensity["range"] = lightRange;
  // In nlohmann's brace lists a pair that starts with a string makes an object, so envelopes
  // becomes an object keyed by name, while channels below becomes an array of one.
  scene["items"][0]["plugins"][0]["envelopes"] = {{"Mouth/Open", mouth}};
  scene["items"][1]["channels"] = {intensity};
  // The stream is a temporary, closed at the end of this statement, so the scene is whole on disk
  // before zqhost opens it.
  std::ofstream(dir / "scene.json") << scene.dump();
  return dir / "scene.json";
}

// channels.csv's columns by name, a value per frame.
std::map<std::string, std::vector<double>> readCsv(const fs::path &file) {
  std::istringstream in(zq::test::readFile(file));
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  // The string stream holds its own copy of the header, so `line` can be reused as the buffer for
  // each cell, here and in the rows below.
  for (std::istringstream head(line); std::getline(head, line, ',');) names.push_back(line);
  std::map<std::string, std::vector<double>> columns;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    // A cell belongs to the name at its position in the header. A row longer than the header
    // throws from at, and a cell that does not start with a number throws from stod.
    for (std::size_t c = 0; std::getline(row, line, ','); ++c) columns[names.at(c)].push_back(std::stod(line));
  }
  return columns;
}

// The y of the mouth's point in a frame's OBJ.
double mouthY(const fs::path &obj) {
  std::istringstream in(zq::test::readFile(obj));
  int seen = 0;
  // The space in "v " keeps out lines such as "vn" and "vt", and seen goes up just on vertex lines
  // because && stops first on the others. The third vertex is the point that the morph moves.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("v ", 0) == 0 && seen++ == 2) {
      std::istringstream words(line.substr(2));
      double x, y;
      words >> x >> y;
      return y;
    }
  ADD_FAILURE() << obj << " has no third point";
  return 0;
}

// One pair of ranges and what it must lead to: `clamped` chooses between a peak equal to the two
// limits and a peak beyond them.
struct RangeCase {
  const char *name;
  nlohmann::json mouthRange, lightRange;
  double mouthMost, lightMost;  // the largest values expected: the range's top, or past it
  bool clamped;
};

// GoogleTest finds this by the argument's type and shows the case's name in a failure in place of
// the struct's contents.
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class ChannelRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ChannelRange, ClampsWhatALoudSoundDrives) {
  const RangeCase &c = GetParam();
  zq::test::TempFolder dir("zq-range-");
  const fs::path scene = loudScene(dir.path(), c.mouthRange, c.lightRange);
  const Outcome run = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(run.exit, 0) << run.output;
  const auto columns = readCsv(dir / "out" / "channels.csv");
  // An envelope's column joins item and envelope with a slash, a channel's joins item and channel
  // with a dot. A missing column throws and fails the test.
  const auto &mouth = columns.at("Face/Mouth/Open"), &light = columns.at("Key.Intensity");
  const double mouthMost = *std::max_element(mouth.begin(), mouth.end());
  const double lightMost = *std::max_element(light.begin(), light.end());
  if (c.clamped) {
    // Exact equality is right for doubles here: a clamped value is the limit itself, and 1.0 and
    // 0.8 must come back unchanged from the CSV text.
    EXPECT_EQ(mouthMost, c.mouthMost);
    EXPECT_EQ(lightMost, c.lightMost);
  } else {
    EXPECT_GT(mouthMost, c.mouthMost);
    EXPECT_GT(lightMost, c.lightMost);
  }
  // The mixer takes the clamped weight: the mouth opens by the whole morph, no further.
  for (std::size_t f = 0; f < mouth.size(); ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "Face.%04zu.obj", f);
    EXPECT_DOUBLE_EQ(mouthY(dir / "out" / "objects" / name), 1 - 0.5 * mouth[f]) << name;
  }
}

// The braces {0, 1} become a JSON array and nullptr becomes JSON null. The Cli prefix also keeps
// this suite's name apart from the plain ChannelRange test below.
INSTANTIATE_TEST_SUITE_P(Cli, ChannelRange,
                         ::testing::Values(RangeCase{"clamped", {0, 1}, {0, 0.8}, 1.0, 0.8, true},
                                           RangeCase{"unlimited", nullptr, nullptr, 1.0, 0.8, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ChannelRange, SaveKeepsItAndTheSavedSceneRunsTheSame) {
  zq::test::TempFolder dir("zq-range-");
  // The light's low end is 0.1 here, so a save that kept just the top of the range would fail the
  // comparison.
  const fs::path scene = loudScene(dir.path(), {0, 1}, {0.1, 0.8});
  const Outcome saved = zqhost("save " + quoted(scene) + " " + quoted(dir / "saved.json"));
  ASSERT_EQ(saved.exit, 0) << saved.output;
  const auto js = nlohmann::json::parse(zq::test::readFile(dir / "saved.json"));
  EXPECT_EQ(js["items"][0]["plugins"][0]["envelopes"]["Mouth/Open"]["range"], nlohmann::json({0, 1}));
  EXPECT_EQ(js["items"][1]["channels"][0]["range"], nlohmann::json({0.1, 0.8}));
  for (const auto &[file, out] : {std::pair{scene, "a"}, std::pair{dir / "saved.json", "b"}})
    ASSERT_EQ(zqhost("run " + quoted(file) + " --no-render --write channels --out " + quoted(dir / out)).exit, 0);
  // Equal text in both files shows that the keys, the sound handlers and the ranges all work the
  // same after the save, which the two range checks above cannot tell.
  EXPECT_EQ(zq::test::readFile(dir / "a" / "channels.csv"), zq::test::readFile(dir / "b" / "channels.csv"));

  const Outcome info = zqhost("info " + quoted(dir / "saved.json"));
  ASSERT_EQ(info.exit, 0) << info.output;
  // The leading spaces and the line end belong to the match, so the nesting and the end of the
  // printed range are checked too.
  for (const char *line : {"  channel Intensity, range [0.1, 0.8]\n", "    envelope Mouth/Open, range [0, 1]\n"})
    EXPECT_NE(info.output.find(line), std::string::npos) << line << info.output;
}

}  // namespace
