// An item's rotation (heading, pitch, bank in degrees, or its Rotation.H/P/B channels)
// turns its mesh where the camera sees it.
#include <gtest/gtest.h>

#include "module_fixture.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"

namespace {

struct TurnCase {
  const char *name;
  std::string points;  // the object's one triangle
  std::string turn;    // its "rotation" member and channels, or ""
  // Which part of the picture shows it: x and y of the lit pixels' centre, -1 (left,
  // bottom), 0 (middle) or 1 (right, top), or nothing lit at all.
  int x, y;
  bool lit = true;
};

// The triangle's lit pixels' centre as -1, 0 or 1 in x and y (y up), from the one frame.
TEST(ItemRotation, TurnsTheMeshTheCameraSees) {
  const TurnCase cases[] = {
      {"unturned", "[[1.2,-0.3,0],[1.8,-0.3,0],[1.5,0.3,0]]", "", 1, 0},
      {"heading", "[[1.2,-0.3,0],[1.8,-0.3,0],[1.5,0.3,0]]", R"("rotation": [180, 0, 0],)", -1, 0},
      {"bank", "[[1.2,-0.3,0],[1.8,-0.3,0],[1.5,0.3,0]]", R"("rotation": [0, 0, 90],)", 0, 1},
      {"headingChannel", "[[1.2,-0.3,0],[1.8,-0.3,0],[1.5,0.3,0]]",
       R"("channels": [{"name": "Rotation.H", "value": 180}],)", -1, 0},
      // A face that lies flat (seen edge on, as a face modelled with Y forward) and the
      // same face pitched up to the camera.
      {"flat", "[[-0.6,0,0.6],[0.6,0,0.6],[0,0,-0.6]]", "", 0, 0, false},
      {"pitched", "[[-0.6,0,0.6],[0.6,0,0.6],[0,0,-0.6]]", R"("rotation": [0, 90, 0],)", 0, 0},
  };
  for (const TurnCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(R"({"frames": [0, 0], "render": {"width": 80, "height": 80},
      "items": [{"name": "Tri", "type": "object", )") +
                             c.turn + R"( "mesh": {"points": )" + c.points + R"(, "polygons": [[0, 1, 2]]}},
                {"name": "Light", "type": "light", "direction": [0, 0, -1]}]})";
    zq::Host host;
    zq::RunSettings settings;
    settings.pluginDir = ZQ_TEST_PLUGIN_DIR;
    zq::SceneRun run(host, zq::parseScene(text, zq::test::scratchDir("rotation") / "scene.json"), settings);
    const zq::Image image = run.evaluate(0).image;
    const float background = image.red[image.index(0, 0)];
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.red[image.index(x, y)] != background) {
          sx += x;
          sy += y;
          ++n;
        }
    ASSERT_EQ(n > 0, c.lit) << n << " pixels lit";
    if (!c.lit) continue;
    auto third = [](double at, int size) { return at < size / 3.0 ? -1 : at > 2 * size / 3.0 ? 1 : 0; };
    EXPECT_EQ(third(sx / n, image.width), c.x);
    EXPECT_EQ(-third(sy / n, image.height), c.y);
  }
}

}  // namespace
