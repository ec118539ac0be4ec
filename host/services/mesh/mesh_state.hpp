// The mesh service's own form of a mesh: the points, each map with its handle, and the
// accessors open on it.
#pragma once

#include <memory>
#include <vector>

#include "zqhost/mesh.hpp"

namespace zq {

struct MapState {
  VertexMapData data;  // as given, for the host's own use
  ZqVMapID handle = nullptr;
  const MeshState *mesh = nullptr;
  // What the accessor reads: per point one record of stride floats, a has-value flag
  // (1 or 0) followed by the value, so that a value read touches one stream of memory.
  std::vector<float> packed;
  std::size_t stride = 1;
  std::size_t points = 0;

  void pack() {
    const auto dim = static_cast<std::size_t>(data.dimension);
    stride = dim + 1;
    points = data.has.size();
    packed.assign(points * stride, 0.0f);
    for (std::size_t i = 0; i < points; ++i) repack(i);
  }
  void repack(std::size_t i) {
    const std::size_t dim = stride - 1;
    float *rec = packed.data() + i * stride;
    rec[0] = data.has[i] ? 1.0f : 0.0f;
    for (std::size_t k = 0; k < dim; ++k) rec[1 + k] = data.values[i * dim + k];
  }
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
