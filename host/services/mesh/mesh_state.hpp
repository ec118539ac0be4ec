// The mesh service's own form of a mesh: the points, each map with its handle, and the
// accessors open on it.
#pragma once

#include <memory>
#include <vector>

#include "zqhost/mesh.hpp"

namespace zq {

// A vertex map as the accessor reads it: the values densely (dimension floats per point,
// zeros where a point has none) and one presence bit per point.
struct MapState {
  std::uint32_t type = 0;
  std::string name;
  std::size_t dimension = 3;
  std::vector<float> values;
  std::vector<std::uint64_t> present;
  ZqVMapID handle = nullptr;
  const MeshState *mesh = nullptr;
  MapView view;  // made with the map (values never move)

  // Takes the map's values over; the has-value flags become bits.
  explicit MapState(VertexMapData &&data);
  MapState(const MapState &) = delete;  // the view points into this map's own vectors
  MapState &operator=(const MapState &) = delete;
  std::size_t points() const { return dimension ? values.size() / dimension : 0; }
  bool has(std::size_t point) const { return (present[point / 64] >> (point % 64)) & 1u; }
  void set(std::size_t point, const float *v);
  void clear(std::size_t point);
  VertexMapData data() const;
  MapSelection selection() const { return {view.values, view.present, dimension == 3 ? view.points : 0, &view}; }
  MapSlot slot() const { return {selection(), mesh}; }
};

struct MeshState {
  ZqItemID item = nullptr;
  std::vector<std::array<double, 3>> points;
  PolygonList polygons;
  std::vector<std::unique_ptr<MapState>> maps;
  std::unique_ptr<AccessorState> own;      // the accessor "ZQ Object Info 2" gives
  std::vector<AccessorState *> accessors;  // own and every lease
};

// Fills an accessor's table with the host's operations.
void fillAccessorTable(MeshAccessor &table);

}  // namespace zq
