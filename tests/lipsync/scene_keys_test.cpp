// zqhost lipsync --scene: the keys go into the item's mixer envelopes in a saved copy of
// the scene, and `zqhost run` plays them: each frame's morph weights are the keys' values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_line.hpp"
#include "temp_folder.hpp"

namespace zq::test {
namespace {

const std::string kZqhost = ZQ_ZQHOST;
const std::filesystem::path kDemo = ZQ_DEMO_DIR;
const std::string kWords = " --text 'Hello, this is the mixer speaking.'";

// The value at `t` of keys that hold each frame's value (a key wherever it changes and on
// the frame before): the last key at or before t.
double heldValue(const nlohmann::json &keys, double t) {
  double value = keys.front()[1];
  for (const auto &key : keys)
    if (key[0].get<double>() <= t + 1e-6) value = key[1];
  return value;
}

std::vector<std::vector<std::string>> readCsv(const std::filesystem::path &file) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(cell);
  }
  return rows;
}

TEST(LipsyncScene, TheKeyedCopyPlaysTheKeysOnTheMixer) {
  TempFolder dir("zqlipsync-scene-");
  const auto speech = shellQuoted(kDemo / "speech.wav");
  const CommandResult keys =
      runCommand(kZqhost + " lipsync " + speech + kWords + " --out " + shellQuoted(dir / "keys.json"));
  ASSERT_EQ(keys.exit, 0) << keys.output;
  const CommandResult keyed =
      runCommand(kZqhost + " lipsync " + speech + kWords + " --scene " + shellQuoted(kDemo / "lipsync_base.json") +
                 " --item Head --out " + shellQuoted(dir / "keyed.json"));
  ASSERT_EQ(keyed.exit, 0) << keyed.output;
  const CommandResult run = runCommand(kZqhost + " run " + shellQuoted(dir / "keyed.json") +
                                       " --no-render --write channels --quiet --out " + shellQuoted(dir / "run"));
  ASSERT_EQ(run.exit, 0) << run.output;

  const auto envelopes = nlohmann::json::parse(readFile(dir / "keys.json"))["envelopes"];
  const auto rows = readCsv(dir / "run" / "channels.csv");
  ASSERT_GT(rows.size(), 60u);
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < rows[0].size(); ++c) column[rows[0][c]] = c;
  std::size_t compared = 0;
  for (const auto &[name, list] : envelopes.items()) {
    ASSERT_TRUE(column.contains("Head/" + name)) << name << " is no channel of the run";
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const double t = std::stod(rows[r][0]) / 30.0;
      EXPECT_NEAR(std::stod(rows[r][column["Head/" + name]]), heldValue(list, t), 1e-4)
          << name << " at frame " << rows[r][0];
      ++compared;
    }
  }
  EXPECT_EQ(compared, 9 * (rows.size() - 1));
}

TEST(LipsyncScene, AShapeNamedForNoMorphIsRefusedAndNothingWritten) {
  TempFolder dir("zqlipsync-scene-");
  std::ofstream(dir / "map.json") << R"({"A": "Lips/Pressed"})";
  const CommandResult r = runCommand(kZqhost + " lipsync " + shellQuoted(kDemo / "speech.wav") + " --scene " +
                                     shellQuoted(kDemo / "lipsync_base.json") + " --item Head --map " +
                                     shellQuoted(dir / "map.json") + " --out " + shellQuoted(dir / "keyed.json"));
  EXPECT_EQ(r.exit, 1) << r.output;
  EXPECT_NE(r.output.find("item \"Head\" has no morph for \"Lips/Pressed\" (shape A); name its morphs with --map"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "keyed.json"));
}

// A speech no instance of the scene reads: the copy plays it with its keys, named from
// the copy's folder.
TEST(LipsyncScene, TheKeyedCopysSoundtrackPlaysTheSpeech) {
  TempFolder dir("zqlipsync-scene-");
  std::filesystem::create_directories(dir / "takes");
  std::filesystem::copy_file(kDemo / "speech.wav", dir / "takes" / "line.wav");
  const CommandResult keyed =
      runCommand(kZqhost + " lipsync " + shellQuoted(dir / "takes" / "line.wav") + kWords + " --scene " +
                 shellQuoted(kDemo / "lipsync_base.json") + " --item Head --out " + shellQuoted(dir / "keyed.json"));
  ASSERT_EQ(keyed.exit, 0) << keyed.output;
  EXPECT_EQ(nlohmann::json::parse(readFile(dir / "keyed.json"))["soundtrack"],
            nlohmann::json::parse(R"([{"file": "takes/line.wav", "timeOffset": 0.0}])"));
}

}  // namespace
}  // namespace zq::test
