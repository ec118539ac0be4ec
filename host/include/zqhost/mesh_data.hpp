// A mesh as files and scene documents describe it: points, polygons and vertex maps.
// The mesh service builds its own fast form from this.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zqhost/polygon_list.hpp"

namespace zq {

struct VertexMapData {
  std::uint32_t type = 0;  // four-character code, e.g. MORF
  std::string name;
  int dimension = 3;
  // For each point: whether it has a value, and its `dimension` floats (zeros without one).
  std::vector<std::uint8_t> has;
  std::vector<float> values;

  void resize(std::size_t points) {
    has.assign(points, 0);
    values.assign(points * static_cast<std::size_t>(dimension), 0.0f);
  }
  void set(std::size_t point, const float *v) {
    has[point] = 1;
    for (int k = 0; k < dimension; ++k) values[point * dimension + k] = v[k];
  }
};

// A mesh file's surface beside its points: texture coordinates, normals, and which of
// them each face corner uses, kept to be written back with the displaced points. Empty,
// holding nothing, for a mesh that had none (an inline mesh always).
struct SurfaceData {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;  // a corner that names none
  std::vector<std::array<float, 3>> texcoords;        // u, v, w
  int texcoordDimension = 2;                          // 1 to 3: how many of them the file gave
  std::vector<std::array<float, 3>> normals;
  // Per face corner, the faces' corners in order: its texture coordinate and its normal
  // (indices into the lists above, or kNone). Either list is empty when no corner names
  // one, or when `byPoint`: then every corner uses its point's own (the lists are per
  // point, as in glTF).
  std::vector<std::uint32_t> cornerTexcoords, cornerNormals;
  bool byPoint = false;

  bool empty() const { return texcoords.empty() && normals.empty(); }
};

struct MeshData {
  std::vector<std::array<double, 3>> points;
  PolygonList polygons;
  std::vector<VertexMapData> maps;
  SurfaceData surface;
};

constexpr std::uint32_t kMorfType = 0x4D4F5246;  // MORF
// A point's colour (red, green, blue, 0 to 1): the renderer shades a point with a value
// in this colour instead of its object's.
constexpr std::uint32_t kRgbType = 0x52474220;  // "RGB "

// OBJ: a base mesh, plus one OBJ per morph target with the same points in the same
// order; each target becomes a MORF map named after its file (Mouth.Open.obj gives
// "Mouth.Open") holding target minus base at every point that moves. Points of the base
// written with a colour ("v x y z r g b") give an RGB map named "Colour". The base's
// texture coordinates, normals and faces' v/vt/vn corners are its surface. Throws
// SceneFormatError naming the file and line.
MeshData importObj(const std::filesystem::path &base, const std::vector<std::filesystem::path> &targets = {});

// The elements (points, morph offsets, indices) a glTF file may declare in all unless the
// user allows more: 2^26, a mesh of millions of points with a few dozen morph targets.
constexpr std::size_t kGltfElementLimit = std::size_t{1} << 26;

// glTF 2.0 (.gltf or .glb): every mesh's primitives (triangles, strips and fans) become
// one mesh; every morph target becomes a MORF map named from the mesh's
// extras.targetNames (or "Target<n>"); sparse accessors are read over their base. NORMAL
// and TEXCOORD_0 are the surface, per point (v turned to count from the bottom, as OBJ
// counts it). Throws
// SceneFormatError naming the file and what is wrong, including a file that declares
// more than `maxElements` elements in all or points it does not hold.
MeshData importGltf(const std::filesystem::path &file, std::size_t maxElements = kGltfElementLimit);

// The files besides `file` that importing it reads: its external buffers, as absolute
// paths, each as often as it is read. Images are never read. Throws SceneFormatError as
// importGltf does when the file or a buffer cannot be read.
std::vector<std::filesystem::path> gltfBufferFiles(const std::filesystem::path &file);

}  // namespace zq
