// zqhost list and info: what the modules offer and what a scene holds, as text and JSON,
// without running anything.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The arguments reach a shell as they stand, so callers quote their paths. JSON tests ask for
// standard output alone, since a message from standard error mixed in would break the parse.
zq::test::CommandResult zqhost(const std::string &args, zq::test::Streams streams = zq::test::Streams::Both) {
  return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args, streams);
}

const fs::path kPlugins = ZQ_TEST_PLUGIN_DIR;
// The first info test spells out this scene's items, plug-ins and envelopes, so a change to the
// demo means a change there.
const fs::path kDemo = fs::path(ZQ_DEMO_DIR) / "demo.json";

TEST(ZqhostList, GivesEachModulesServers) {
  const auto text = zqhost("list " + zq::test::shellQuoted(kPlugins / "soundrig.so") + " " +
                           zq::test::shellQuoted(kPlugins / "blendrig.so"));
  ASSERT_EQ(text.exit, 0) << text.output;
  // The whole text is compared: modules in the order given, each path as it was typed, then its
  // servers. Names start in the same column for both modules: DisplacementInterface has 21 letters
  // and two spaces after it, ChannelHandler 14 and nine.
  EXPECT_EQ(text.output, (kPlugins / "soundrig.so").string() +
                             "\n  ChannelHandler         ZQ_SoundRig\n  ChannelInterface       ZQ_SoundRig\n" +
                             (kPlugins / "blendrig.so").string() +
                             "\n  DisplacementHandler    ZQ_MorphMixer\n  DisplacementInterface  ZQ_MorphMixer\n");

  const auto js =
      zqhost("list --json " + zq::test::shellQuoted(kPlugins / "patternrig.so"), zq::test::Streams::StandardOutput);
  ASSERT_EQ(js.exit, 0) << js.output;
  const auto servers = nlohmann::json::parse(js.output).at("modules").at(0).at("servers");
  // This has to stop the test, because indexing a const JSON array past its end is undefined.
  ASSERT_EQ(servers.size(), 6u) << js.output;
  // Objects compare by their full set of keys, so an extra key would fail here, while the order of
  // the keys does not matter.
  EXPECT_EQ(servers[4], (nlohmann::json{{"class", "ImageFilterHandler"}, {"name", "ZQ_TextureFilter"}}));
}

TEST(ZqhostList, SaysWhichFileIsNoModule) {
  const fs::path dir = zq::test::scratchDir("list-bad");
  // The good module comes last, so finding it in the output shows that the listing goes on after a
  // file that fails.
  const auto r = zqhost("list " + zq::test::shellQuoted(dir / "nothere.so") + " " +
                        zq::test::shellQuoted(kPlugins / "libzqaudio3.so") + " " +
                        zq::test::shellQuoted(kPlugins / "soundrig.so"));
  // The missing file alone causes the 1: a platform library is passed over with exit 0, as the
  // next test shows.
  EXPECT_EQ(r.exit, 1) << r.output;
  // Only the start of the message is pinned; the reason after the path is left open.
  EXPECT_NE(r.output.find("zqhost list: " + (dir / "nothere.so").string() + ": "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ZQ_SoundRig"), std::string::npos) << "the modules that load are listed: " << r.output;
}

// plugins/*.so as a shell gives it: the platform libraries beside the modules are passed
// over with a note, and every module is listed.
TEST(ZqhostList, PassesOverTheLibrariesBesideTheModules) {
  // Each name is added with a leading space, so the string can follow "list" or "list --json"
  // directly.
  std::string all;
  for (const char *name : {"blendrig.so", "libzqaudio3.so", "libzqtools3.so", "patternrig.so", "soundrig.so"})
    all += " " + zq::test::shellQuoted(kPlugins / name);
  const auto r = zqhost("list" + all);
  EXPECT_EQ(r.exit, 0) << r.output;
  for (const char *name : {"libzqaudio3.so", "libzqtools3.so"})
    EXPECT_NE(r.output.find("zqhost list: " + (kPlugins / name).string() +
                            ": a library, not a module (it has no _mod_descrip): passed over\n"),
              std::string::npos)
        << r.output;
  for (const char *server : {"ZQ_MorphMixer", "ZQ_TextureFilter", "ZQ_SoundRig"})
    EXPECT_NE(r.output.find(server), std::string::npos) << r.output;
  // Here the parse is a check too: it throws if a note about a library lands on standard output
  // beside the JSON.
  const auto js = zqhost("list --json" + all, zq::test::Streams::StandardOutput);
  ASSERT_EQ(js.exit, 0) << js.output;
  // Five files less the two libraries: the JSON leaves those out instead of listing them without
  // servers.
  EXPECT_EQ(nlohmann::json::parse(js.output)["modules"].size(), 3u);
}

TEST(ZqhostInfo, GivesTheDemosItemsPluginsAndEnvelopes) {
  const auto js = zqhost("info --json " + zq::test::shellQuoted(kDemo), zq::test::Streams::StandardOutput);
  ASSERT_EQ(js.exit, 0) << js.output;
  const auto s = nlohmann::json::parse(js.output);
  EXPECT_EQ(s["frames"], nlohmann::json::parse("[0, 90]"));
  // Guards the const indexing of items 0 and 1 below.
  ASSERT_EQ(s["items"].size(), 3u);
  const auto &head = s["items"][0];
  EXPECT_EQ(head["name"], "Head");
  EXPECT_EQ(head["type"], "object");
  // Arrays compare in order, so this pins the order of the envelopes as well as their names.
  EXPECT_EQ(head["envelopes"],
            nlohmann::json::parse(R"(["Mouth/Open", "Mouth/Smile", "Brow/Up", "Brow/Angry", "MorphGroup/Blink"])"));
  // "where" is a path into the scene's JSON, and an envelope's name goes into it as it is, slash
  // included: .../envelopes/Mouth/Open/plugins/0. The item has five envelopes, but the plug-in's
  // own list holds only Mouth/Open, the one with a plug-in on it. The descriptions are compared to
  // the letter, so new wording or number formatting in them fails here.
  EXPECT_EQ(head["plugins"][0], (nlohmann::json{{"where", "/items/0/plugins/0"},
                                                {"class", "DisplacementHandler"},
                                                {"server", "ZQ_MorphMixer"},
                                                {"description", "Mixing 5 MORFs in 3 Groups"},
                                                {"envelopes", nlohmann::json::parse(R"([{"path": "Mouth/Open",
                                                  "plugins": [{"where": "/items/0/plugins/0/envelopes/Mouth/Open/plugins/0",
                                                               "class": "ChannelHandler", "server": "ZQ_SoundRig",
                                                               "description": "Scale: 2.50 Speed 1.000000"}]}])")}}));
  const auto &intensity = s["items"][1]["channels"][0];
  EXPECT_EQ(intensity["name"], "Intensity");
  EXPECT_EQ(intensity["plugins"][0]["server"], "ZQ_SoundRig");
  EXPECT_EQ(s["filters"][0]["class"], "ImageFilterHandler");

  const auto text = zqhost("info " + zq::test::shellQuoted(kDemo));
  ASSERT_EQ(text.exit, 0) << text.output;
  // Each piece is looked for on its own, so the order between pieces is not checked, only the
  // order of lines within one piece. The last piece stops after the server's name and leaves its
  // description open.
  for (const char *line :
       {"Head (object)\n",
        "  plug-in DisplacementHandler ZQ_MorphMixer: Mixing 5 MORFs in 3 Groups (/items/0/plugins/0)\n",
        "  envelopes: Mouth/Open, Mouth/Smile, Brow/Up, Brow/Angry, MorphGroup/Blink\n",
        "    envelope Mouth/Open\n      ChannelHandler ZQ_SoundRig: Scale: 2.50 Speed 1.000000 "
        "(/items/0/plugins/0/envelopes/Mouth/Open/plugins/0)\n",
        "Key (light)\n  channel Intensity\n    ChannelHandler ZQ_SoundRig: "})
    EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
  // Without sounds the JSON still has the key, as an empty array, while the text has no soundtrack
  // line at all.
  EXPECT_EQ(s["soundtrack"], nlohmann::json::array());
  EXPECT_EQ(text.output.find("soundtrack"), std::string::npos) << text.output;

  // A scene's own sounds, named as the scene names them.
  const fs::path dir = zq::test::scratchDir("info-soundtrack");
  fs::create_directories(dir / "takes");
  // These are a few letters of text, not sound data, so the exit of 0 below shows that info does
  // not need to decode the files.
  std::ofstream(dir / "takes" / "line.wav") << "a take";
  std::ofstream(dir / "hum.wav") << "a hum";
  std::ofstream(dir / "scene.json")
      << R"({"items": [], "soundtrack": [{"file": "takes/line.wav", "timeOffset": 0.5}, {"file": "hum.wav"}]})";
  const auto tracked = zqhost("info " + zq::test::shellQuoted(dir / "scene.json"));
  ASSERT_EQ(tracked.exit, 0) << tracked.output;
  // One string with both lines pins their order. The second sound has no offset, and its line
  // leaves that part out.
  EXPECT_NE(tracked.output.find("soundtrack takes/line.wav, time offset 0.5 s\nsoundtrack hum.wav\n"),
            std::string::npos)
      << tracked.output;
  const auto trackedJs =
      zqhost("info --json " + zq::test::shellQuoted(dir / "scene.json"), zq::test::Streams::StandardOutput);
  ASSERT_EQ(trackedJs.exit, 0) << trackedJs.output;
  // Unlike the text, the JSON fills in the missing offset as 0.0, so a reader finds the key on
  // each entry.
  EXPECT_EQ(nlohmann::json::parse(trackedJs.output)["soundtrack"],
            nlohmann::json::parse(R"([{"file": "takes/line.wav", "timeOffset": 0.5},
                                      {"file": "hum.wav", "timeOffset": 0.0}])"));
}

TEST(ZqhostInfo, RefusesABadSceneAsRunDoes) {
  const fs::path dir = zq::test::scratchDir("info-bad");
  std::ofstream(dir / "bad.json") << R"({"items": [{"name": "A", "type": "spline"}]})";
  const auto r = zqhost("info " + zq::test::shellQuoted(dir / "bad.json"));
  EXPECT_EQ(r.exit, 1) << r.output;
  // The message gives the command, the file and then the path of the bad value within it, here the
  // type of item 0.
  EXPECT_NE(r.output.find("zqhost info: " + (dir / "bad.json").string() + ": /items/0/type: expected object, light"),
            std::string::npos)
      << r.output;
}

}  // namespace
