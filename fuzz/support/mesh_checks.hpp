// The check the importers' targets make of a mesh that imported: every polygon names
// points the mesh has, and every map covers all of its points. A finding aborts.
#pragma once

#include "zqhost/mesh_data.hpp"

namespace zq::fuzz {

void requireWellFormed(const char *target, const MeshData &mesh);

}  // namespace zq::fuzz
