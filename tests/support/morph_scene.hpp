// A scene of one object whose mesh carries MORF maps, with the mixer on it keying each
// map's envelope: the big scenes the displacement tests and the scene benchmarks run, of
// any size, built by one function. Needs no GoogleTest.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "zq_module.h"
#include "zqhost/scene_document.hpp"

namespace zq::test {

struct MorphScene {
  std::string file;    // the document's file name
  std::string object;  // the object's name
  std::size_t points = 0;
  int morphs = 0;
  // Where point i rests.
  std::function<std::array<double, 3>(std::size_t point)> position;
  // Morph m's group: its map is "<group>.m<m>", its envelope "<group>/m<m>".
  std::function<std::string(int morph)> group;
  // Morph m's offset at point i into `offset`; false where the map has no value there.
  std::function<bool(int morph, std::size_t point, float offset[3])> offset;
  // Morph m's envelope keys (time, value).
  std::function<std::vector<KeyDoc>(int morph)> keys;
  // Points 0-1-2, 3-4-5, ... made triangles.
  bool triangles = false;
};

SceneDocument buildMorphScene(const MorphScene &scene);

}  // namespace zq::test
