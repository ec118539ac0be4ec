// A small shaded software raster of the scene's meshes, seen from its camera: flat
// Lambert shading with one directional light, a depth buffer, and the scene's background
// image (or a plain colour) behind. Deterministic: the same scene gives the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "zqhost/image.hpp"
#include "zqhost/polygon_list.hpp"

namespace zq {

using Vec3 = std::array<double, 3>;

struct Camera {
  Vec3 position{0, 0, 5};
  Vec3 target{0, 0, 0};
  double fieldOfView = 40.0;  // vertical, degrees
};

struct Light {
  Vec3 direction{-0.4, -0.6, -1.0};  // the way the light travels
  double intensity = 1.0;
  std::array<float, 3> colour{1, 1, 1};
};

struct RenderObject {
  std::span<const Vec3> points;  // world positions, already displaced
  const PolygonList &polygons;
  Vec3 offset{0, 0, 0};  // the item's position
  std::array<float, 3> colour{0.8f, 0.8f, 0.8f};
  std::span<const std::array<float, 3>> pointColours;  // one per point, or empty: colour throughout
};

// Calls job(data, w) for every w below workers, at once, and returns when all have
// returned (a worker pool's run).
using ParallelRun = std::function<void(int workers, void (*job)(void *data, int worker), void *data)>;

struct RenderSettings {
  int width = 320;
  int height = 240;
  std::array<float, 3> backgroundColour{0.1f, 0.1f, 0.12f};
  const Image *background = nullptr;  // scaled to fill the frame when given
  // The picture's bands of rows drawn by this many workers through `parallel` (when
  // given): the same pixels as one.
  int threads = 1;
  ParallelRun parallel;
};

Image renderScene(std::span<const RenderObject> objects, const Camera &camera, const Light &light,
                  const RenderSettings &settings);

}  // namespace zq
