/*
 * Holds an imported mesh to its own point count and stops at the first mismatch.
 */
#include "mesh_checks.hpp"

#include <cstdint>

#include "leftovers.hpp"

namespace zq::fuzz {

void requireWellFormed(const char *target, const MeshData &mesh) {
  for (const auto &polygon : mesh.polygons)
    for (std::uint32_t p : polygon)
      if (p >= mesh.points.size()) fail(target, "a polygon names a point the mesh lacks");
  // For example, 3 points and dimension 2 need 3 entries in has and 6 in values.
  for (const auto &map : mesh.maps)
    if (map.has.size() != mesh.points.size() ||
        map.values.size() != mesh.points.size() * static_cast<std::size_t>(map.dimension))
      fail(target, "a map does not cover the mesh's points");
}

}  // namespace zq::fuzz
