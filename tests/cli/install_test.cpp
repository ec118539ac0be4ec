// `cmake --install` of this build into a fresh folder gives a zqhost that runs on its
// own: it finds the plug-ins and the demo installed with it, and the README's commands
// work from there.
#include <gtest/gtest.h>

#include <sstream>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Install, GivesAZqhostThatFindsItsPluginsAndDemo) {
  const fs::path prefix = zq::test::scratchDir("install") / "prefix";
  const auto install =
      zq::test::runCommand(std::string(ZQ_CMAKE_COMMAND) + " --install " + zq::test::shellQuoted(ZQ_BUILD_DIR) +
                           " --prefix " + zq::test::shellQuoted(prefix));
  ASSERT_EQ(install.exit, 0) << install.output;
  for (const char *file : {"bin/zqhost", "lib/zq/libzqhost.so", "lib/zq/libzqhost_adapter.so",
                           "lib/zq/plugins/blendrig.so", "lib/zq/plugins/patternrig.so", "lib/zq/plugins/soundrig.so",
                           "lib/zq/plugins/libzqtools3.so", "lib/zq/plugins/libzqaudio3.so", "share/zq/demo/demo.json",
                           "share/zq/demo/speech.wav", "share/zq/demo/head.obj"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;

  // Without ZQ_PLUGIN_DIR, as a person runs it after installing.
  const std::string zqhost = "env -u ZQ_PLUGIN_DIR " + zq::test::shellQuoted(prefix / "bin" / "zqhost");
  // Our libraries come from the prefix, not the build.
  const auto libraries = zq::test::runCommand("ldd " + zq::test::shellQuoted(prefix / "bin" / "zqhost"));
  std::istringstream lines(libraries.output);
  int ours = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("libzq") != std::string::npos) {
      ++ours;
      EXPECT_EQ(line.find("=> " + prefix.string() + "/"), line.find("=> ")) << line;
    }
  EXPECT_EQ(ours, 4) << libraries.output;  // the host, its adapter, the toolkit, the audio library

  const fs::path out = prefix.parent_path() / "out";
  const auto demo = zq::test::runCommand(zqhost + " run --frames 0-1 --no-render --out " + zq::test::shellQuoted(out));
  ASSERT_EQ(demo.exit, 0) << demo.output;
  EXPECT_NE(demo.output.find("scene: " + (prefix / "share" / "zq" / "demo" / "demo.json").string()), std::string::npos)
      << "the installed demo runs: " << demo.output;

  const auto info = zq::test::runCommand(zqhost + " info " + zq::test::shellQuoted(prefix / "share/zq/demo/demo.json"));
  EXPECT_EQ(info.exit, 0) << info.output;
  const auto offered = zq::test::runCommand("cd " + zq::test::shellQuoted(prefix.parent_path()) +
                                            " && printf '%s' '{\"items\": [{\"name\": \"N\", \"type\": \"null\", "
                                            "\"channels\": [{\"name\": \"C\", \"user\": true, \"plugins\": "
                                            "[{\"class\": \"ChannelHandler\", \"server\": \"ZQ_X\"}]}]}]}' "
                                            "> x.json && " +
                                            zqhost + " run x.json --out xo");
  EXPECT_NE(offered.output.find("the plug-in folder " + (prefix / "lib" / "zq" / "plugins").string() + " offers"),
            std::string::npos)
      << "the installed plug-ins are the default: " << offered.output;

  // The README's panel command, from the installed demo's folder.
  const auto panel =
      zq::test::runCommand("cd " + zq::test::shellQuoted(prefix / "share" / "zq" / "demo") + " && " + zqhost +
                           " panel demo.json Key --png " + zq::test::shellQuoted(out / "audio-panel.png"));
  EXPECT_EQ(panel.exit, 0) << panel.output;
  EXPECT_TRUE(fs::is_regular_file(out / "audio-panel.png")) << panel.output;
}

}  // namespace
