// The mesh service's own form of a mesh: the points, each map with its handle, and the
// accessors open on it.
#pragma once

#include <memory>
#include <vector>

#include "zqhost/mesh.hpp"

namespace zq {

struct MapState {
  VertexMapData data;
  ZqVMapID handle = nullptr;
  const MeshState *mesh = nullptr;
};

struct MeshState {
  ZqItemID item = nullptr;
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<std::uint32_t>> polygons;
  std::vector<std::unique_ptr<MapState>> maps;
  std::unique_ptr<AccessorState> own;     // the accessor "ZQ Object Info 2" gives
  std::vector<AccessorState *> accessors; // own and every lease
};

// Fills an accessor's table with the host's operations.
void fillAccessorTable(MeshAccessor &table);

}  // namespace zq
