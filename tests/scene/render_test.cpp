// The software raster: what a camera sees, shaded and deterministic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

#include "module_fixture.hpp"
#include "zqhost/render.hpp"

namespace {

const std::vector<zq::Vec3> kTriangle = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
const zq::PolygonList kFace = {{0, 1, 2}};

zq::Image draw(const zq::Light &light, const zq::Image *bg = nullptr) {
  zq::RenderObject obj{kTriangle, kFace, {0, 0, 0}, {1, 0.5f, 0.25f}, {}};
  zq::RenderSettings s;
  s.width = 64;
  s.height = 48;
  s.background = bg;
  return zq::renderScene({&obj, 1}, zq::Camera{}, light, s);
}

TEST(Render, TheCameraSeesTheTriangleShaded) {
  zq::Light head{{0, 0, -1}, 1.0, {1, 1, 1}};  // straight from the camera
  zq::Image img = draw(head);
  const std::size_t centre = img.index(32, 24), corner = img.index(0, 0);
  EXPECT_FLOAT_EQ(img.red[centre], 1.0f);
  EXPECT_FLOAT_EQ(img.green[centre], 0.5f);
  EXPECT_FLOAT_EQ(img.blue[centre], 0.25f);
  EXPECT_FLOAT_EQ(img.red[corner], 0.1f) << "the background colour around it";

  zq::Light grazing{{1, 0, 0}, 1.0, {1, 1, 1}};  // along the face: ambient only
  EXPECT_NEAR(draw(grazing).red[centre], 0.15f, 1e-6);
}

// Corners far beyond the image (a motion handler moved the points a long way): the part
// of the face on the image is drawn, the rest clipped, with no corner's position taken
// for an integer it does not fit.
TEST(Render, CornersFarOffTheImageAreClipped) {
  zq::Light head{{0, 0, -1}, 1.0, {1, 1, 1}};
  zq::RenderSettings s;
  s.width = 64;
  s.height = 48;
  // At -1e300 the face's area is beyond a double and the face is dropped; it must still
  // be dropped without arithmetic the sanitizers object to.
  for (const double far : {1e12, 1.2e16, -1e300}) {
    SCOPED_TRACE(far);
    const std::vector<zq::Vec3> spike = {{-1, -1, 0}, {1, -1, 0}, {far, far, 0}};
    zq::RenderObject obj{spike, kFace, {0, 0, 0}, {1, 0.5f, 0.25f}, {}};
    const zq::Image img = zq::renderScene({&obj, 1}, zq::Camera{}, head, s);
    std::size_t drawn = 0;
    for (float r : img.red) drawn += r == 1.0f;
    if (far < 1e300 && far > -1e300) {
      EXPECT_GT(drawn, 0u) << "the face crosses the image";
    }
  }
  const std::vector<zq::Vec3> away = {{1e15, 1e15, 0}, {2e15, 1e15, 0}, {1e15, 2e15, 0}};
  zq::RenderObject obj{away, kFace, {0, 0, 0}, {1, 0.5f, 0.25f}, {}};
  const zq::Image img = zq::renderScene({&obj, 1}, zq::Camera{}, head, s);
  for (float r : img.red) ASSERT_FLOAT_EQ(r, 0.1f) << "a face wholly off the image draws nothing";
}

// Points with colours of their own are shaded in them, blended across the face, in place
// of the object's colour.
TEST(Render, PointColoursReplaceTheObjectsColour) {
  zq::Light head{{0, 0, -1}, 1.0, {1, 1, 1}};
  zq::RenderSettings s;
  s.width = 64;
  s.height = 48;
  const std::vector<std::array<float, 3>> colours = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
  zq::RenderObject obj{kTriangle, kFace, {0, 0, 0}, {1, 0.5f, 0.25f}, colours};
  const zq::Image img = zq::renderScene({&obj, 1}, zq::Camera{}, head, s);
  const std::size_t low = img.index(32, 33), high = img.index(32, 14);
  EXPECT_FLOAT_EQ(img.red[low], 0.0f) << "no red in any point's colour";
  EXPECT_GT(img.blue[low], 0.6f) << "the two lower corners are blue";
  EXPECT_GT(img.green[high], img.blue[high]) << "towards the green top corner";
}

TEST(Render, SameSceneSamePixels) {
  zq::Light l;
  zq::Image a = draw(l), b = draw(l);
  EXPECT_EQ(a.red, b.red);
  EXPECT_EQ(a.alpha, b.alpha);
}

// A crumpled sheet of quads and pentagons drawn twice over itself in two colours (the
// first drawn keeps a pixel at equal depth), with a polygon naming a point it lacks and
// a corner behind the camera: drawn in bands by several workers, every pixel is what one
// worker draws.
TEST(Render, WorkersDrawTheSamePixelsAsOne) {
  constexpr int kSide = 48;
  std::vector<zq::Vec3> points;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      points.push_back({x / 12.0 - 2, y / 12.0 - 2, 0.3 * std::sin(x * 0.7) * std::cos(y * 0.5)});
  points.push_back({0, 0, 10});  // behind the camera at z = 5
  zq::PolygonList polygons;
  auto at = [](int x, int y) { return static_cast<std::uint32_t>(y * kSide + x); };
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      if ((x + y) % 5 == 0 && x + 2 < kSide)
        polygons.push_back({at(x, y), at(x + 1, y), at(x + 2, y), at(x + 1, y + 1), at(x, y + 1)});
      else
        polygons.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
    }
  polygons.push_back({0, 1, 99999});
  polygons.push_back({at(3, 3), at(4, 3), static_cast<std::uint32_t>(points.size() - 1)});
  const zq::RenderObject sheets[2] = {{points, polygons, {0, 0, 0}, {1, 0.5f, 0.25f}, {}},
                                      {points, polygons, {0, 0, 0}, {0.2f, 0.9f, 0.4f}, {}}};
  zq::RenderSettings s;
  s.width = 160;
  s.height = 120;
  const zq::Light light{{-0.3, -0.5, -1}, 0.9, {1, 1, 1}};
  const zq::Image one = zq::renderScene(sheets, zq::Camera{}, light, s);
  s.threads = 4;
  s.parallel = [](int workers, void (*job)(void *, int), void *data) {
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(job, data, w);
    job(data, 0);
    for (auto &t : threads) t.join();
  };
  const zq::Image many = zq::renderScene(sheets, zq::Camera{}, light, s);
  EXPECT_EQ(one.red, many.red);
  EXPECT_EQ(one.green, many.green);
  EXPECT_EQ(one.blue, many.blue);
  EXPECT_EQ(one.alpha, many.alpha);
  EXPECT_FLOAT_EQ(one.red[one.index(80, 60)] / one.green[one.index(80, 60)], 2.0f)
      << "the first sheet drawn is the one seen";
}

TEST(Render, BackgroundImageFillsTheFrameAndRoundTripsThroughPng) {
  zq::Image bg(2, 2, 0, 0, 1, 1);
  bg.red[bg.index(0, 0)] = 1;  // top-left quarter red
  zq::Image img = draw(zq::Light{}, &bg);
  EXPECT_FLOAT_EQ(img.red[img.index(0, 0)], 1.0f);
  EXPECT_FLOAT_EQ(img.blue[img.index(63, 47)], 1.0f);

  auto dir = zq::test::scratchDir("render");
  zq::writePng(img, dir / "frame.png");
  EXPECT_FALSE(std::filesystem::exists(dir / "frame.png.part"));
  zq::Image back = zq::readPng(dir / "frame.png");
  ASSERT_EQ(back.width, 64);
  ASSERT_EQ(back.height, 48);
  for (std::size_t i = 0; i < img.red.size(); ++i)
    ASSERT_NEAR(back.red[i], img.red[i], 0.5 / 255 + 1e-6) << "pixel " << i;
  EXPECT_THROW(zq::writePng(zq::Image(0, 5), dir / "empty.png"), std::exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

}  // namespace
