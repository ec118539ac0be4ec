// A scene of many keyed items, some moved by a motion handler as well: each frame's outputs
// are those of that frame alone, whichever frames were evaluated before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixture.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"

namespace {

// Twelve small triangles in a row, each keyed on its position, scale and rotation; every
// third one also moved by a motion handler that adds an offset to where its channels put
// it (on one of them no channel sets the position at all); a light keyed on its intensity.
std::string keyedScene() {
  std::string items;
  for (int i = 0; i < 12; ++i) {
    const std::string x = std::to_string(-1.65 + 0.3 * i);
    std::string item = R"({"name": "Tri)" + std::to_string(i) + R"(", "type": "object",
        "mesh": {"points": [[-0.1,-0.1,0],[0.1,-0.1,0],[0,0.1,0]], "polygons": [[0, 1, 2]]},
        "channels": [)";
    if (i != 3)
      item += R"({"name": "Position.X", "keys": [[0, )" + x + "], [0.3, " + x + R"(]]},
        {"name": "Position.Y", "keys": [[0, -0.5], [0.15, 0.4], [0.3, 0.1]]},)";
    item += R"({"name": "Scale.Y", "keys": [[0, 1], [0.3, 2.5]]},
        {"name": "Rotation.B", "keys": [[0, 0], [0.3, 90]]}])";
    if (i % 3 == 0)
      item +=
          R"(, "plugins": [{"class": "ItemMotionHandler", "server": "ZQ_TextureMotion", "panel": {"Offset": 0.05}}])";
    items += item + "},\n";
  }
  return R"({"frames": [0, 9], "render": {"width": 64, "height": 48}, "items": [)" + items +
         R"({"name": "Light", "type": "light", "direction": [0, 0, -1],
             "channels": [{"name": "Intensity", "keys": [[0, 0.4], [0.3, 1.0]]}]}]})";
}

TEST(KeyedItems, AFramesOutputsDoNotDependOnTheFramesBeforeIt) {
  zq::RunSettings settings;
  settings.pluginDir = ZQ_TEST_PLUGIN_DIR;
  const auto file = zq::test::scratchDir("keyed-items") / "scene.json";
  // Each frame on its own, in a run of its own.
  std::vector<zq::FrameResult> alone;
  for (std::int32_t frame = 0; frame <= 9; ++frame) {
    zq::Host host;
    zq::SceneRun run(host, zq::parseScene(keyedScene(), file), settings);
    alone.push_back(run.evaluate(frame));
  }
  ASSERT_TRUE(alone[0].image.red != alone[9].image.red) << "the items move";
  ASSERT_NE(alone[0].channels, alone[9].channels);
  // The frames one after the other, then back, into one kept result.
  zq::Host host;
  zq::SceneRun run(host, zq::parseScene(keyedScene(), file), settings);
  zq::FrameResult kept;
  std::vector<std::int32_t> order;
  for (std::int32_t frame = 0; frame <= 9; ++frame) order.push_back(frame);
  for (std::int32_t frame = 9; frame >= 0; --frame) order.push_back(frame);
  for (std::int32_t frame : order) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    run.evaluate(frame, kept);
    const zq::FrameResult &want = alone[static_cast<std::size_t>(frame)];
    EXPECT_EQ(kept.channels, want.channels);
    EXPECT_EQ(kept.objects, want.objects);
    EXPECT_TRUE(kept.image.red == want.image.red && kept.image.green == want.image.green &&
                kept.image.blue == want.image.blue)
        << "the picture differs";
  }
}

}  // namespace
