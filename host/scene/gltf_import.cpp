// glTF 2.0 meshes with morph targets, through tinygltf. Images are not read: a mesh's
// points and its targets' position offsets are all a morph needs, its normals and
// texture coordinates all its displaced output keeps.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NOEXCEPTION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstring>
#include <map>

#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/mesh_data.hpp"

namespace zq {

namespace {

// The elements a whole file may declare, counted as they are read and before anything is
// allocated for them: the counts are the file's own claims, and a few hundred bytes can
// claim gigabytes.
class ElementBudget {
 public:
  explicit ElementBudget(std::size_t limit) : left_(limit), limit_(limit) {}
  void take(std::uint64_t count, const std::string &where) {
    if (count > left_)
      throw SceneFormatError(where, "the file declares more than " + std::to_string(limit_) +
                                        " elements in all (a larger limit can be given with --gltf-max-elements)");
    left_ -= static_cast<std::size_t>(count);
  }

 private:
  std::size_t left_;
  std::size_t limit_;
};

// `count` elements of `size` bytes from a buffer view, `offset` bytes in, every bound the
// file claims checked in 64 bits (no claim wraps around on a 32-bit build).
struct ViewRange {
  const unsigned char *first = nullptr;
  std::size_t stride = 0;
};

ViewRange viewRange(const tinygltf::Model &model, int viewIndex, std::uint64_t offset, std::uint64_t count,
                    std::size_t size, const std::string &where) {
  if (viewIndex < 0 || viewIndex >= static_cast<int>(model.bufferViews.size()))
    throw SceneFormatError(where, "buffer view " + std::to_string(viewIndex) + " does not exist");
  const auto &view = model.bufferViews[viewIndex];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size()))
    throw SceneFormatError(where, "buffer out of range");
  // An element is never read across its neighbour: a stride shorter than it would make
  // the elements overlap, which no writer means.
  if (view.byteStride != 0 && view.byteStride < size)
    throw SceneFormatError(where, "byteStride " + std::to_string(view.byteStride) + " is smaller than its element of " +
                                      std::to_string(size) + " bytes");
  const auto &data = model.buffers[view.buffer].data;
  const std::uint64_t stride = view.byteStride ? view.byteStride : size;
  const std::uint64_t start = std::uint64_t{view.byteOffset} + offset;
  const std::uint64_t viewEnd = std::uint64_t{view.byteOffset} + view.byteLength;
  if (count > 0 && (viewEnd > data.size() || start > viewEnd || stride > data.size() ||
                    (count - 1) * stride + size > viewEnd - start))
    throw SceneFormatError(where, "accessor runs past the end of its buffer");
  return {data.data() + start, static_cast<std::size_t>(stride)};
}

std::size_t indexSize(int componentType, const std::string &where) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return 4;
    default: throw SceneFormatError(where, "expected indices of unsigned byte, short or int");
  }
}

std::uint32_t indexAt(const ViewRange &r, std::size_t i, std::size_t size) {
  std::uint32_t v = 0;
  std::memcpy(&v, r.first + i * r.stride, size);  // little-endian, as glTF is
  return v;
}

// Reads a float VEC3 (or, with `components` 2, VEC2) accessor onto the end of `out`: its
// buffer view (zeros without one), then its sparse values over that. Every value must be
// finite: an infinite or NaN position has no place in a mesh. A mesh's points are read
// straight into its own doubles, with no list of floats between.
template <class T>
void readVec3(const tinygltf::Model &model, int index, ElementBudget &budget, const std::string &where,
              std::vector<std::array<T, 3>> &out, int components = 3) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size()))
    throw SceneFormatError(where, "accessor " + std::to_string(index) + " does not exist");
  const auto &acc = model.accessors[index];
  if (acc.type != (components == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3) ||
      acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
    throw SceneFormatError(
        where, components == 2 ? "expected an accessor of float VEC2" : "expected an accessor of float VEC3");
  const std::size_t size = 4 * static_cast<std::size_t>(components);
  const bool sparse = acc.sparse.isSparse;
  if (sparse && (acc.sparse.count < 1 || static_cast<std::uint64_t>(acc.sparse.count) > acc.count))
    throw SceneFormatError(where + ".sparse",
                           "expected a sparse count of 1 to the accessor's count " + std::to_string(acc.count));
  budget.take(acc.count, where);
  ViewRange dense, sparseIndices, sparseValues;
  std::size_t sparseIndexSize = 0;
  if (acc.bufferView >= 0) dense = viewRange(model, acc.bufferView, acc.byteOffset, acc.count, size, where);
  if (sparse) {
    sparseIndexSize = indexSize(acc.sparse.indices.componentType, where + ".sparse.indices");
    sparseIndices =
        viewRange(model, acc.sparse.indices.bufferView, static_cast<std::uint32_t>(acc.sparse.indices.byteOffset),
                  static_cast<std::uint64_t>(acc.sparse.count), sparseIndexSize, where + ".sparse.indices");
    sparseValues =
        viewRange(model, acc.sparse.values.bufferView, static_cast<std::uint32_t>(acc.sparse.values.byteOffset),
                  static_cast<std::uint64_t>(acc.sparse.count), size, where + ".sparse.values");
    // The sparse values' own view is read tightly packed, whatever stride it declares.
    sparseValues.stride = size;
  }
  const std::size_t first = out.size();
  out.resize(first + acc.count, {0, 0, 0});
  auto put = [&](std::size_t i, const unsigned char *from) {
    float v[3] = {0, 0, 0};
    if (components == 3)  // a copy of a size known here, not a call
      std::memcpy(v, from, 12);
    else
      std::memcpy(v, from, 8);
    out[first + i] = {v[0], v[1], v[2]};
  };
  if (dense.first)
    for (std::size_t i = 0; i < acc.count; ++i) put(i, dense.first + i * dense.stride);
  std::uint64_t previous = 0;
  for (int k = 0; sparse && k < acc.sparse.count; ++k) {
    const std::uint32_t at = indexAt(sparseIndices, static_cast<std::size_t>(k), sparseIndexSize);
    if (at >= acc.count || (k > 0 && at <= previous))
      throw SceneFormatError(where + ".sparse.indices", "expected increasing indices below " +
                                                            std::to_string(acc.count) + ", found " +
                                                            std::to_string(at) + " at " + std::to_string(k));
    previous = at;
    put(at, sparseValues.first + static_cast<std::size_t>(k) * size);
  }
  for (std::size_t i = 0; i < acc.count; ++i)
    for (T c : out[first + i])
      if (!std::isfinite(c))
        throw SceneFormatError(where,
                               "element " + std::to_string(i) + " is not a finite number (" + std::to_string(c) + ")");
}

template <class T = float>
std::vector<std::array<T, 3>> readVec3(const tinygltf::Model &model, int index, ElementBudget &budget,
                                       const std::string &where, int components = 3) {
  std::vector<std::array<T, 3>> out;
  readVec3(model, index, budget, where, out, components);
  return out;
}

// TEXCOORD_0: float VEC2, or unsigned byte or short normalized to 0..1. glTF counts v
// from the image's top, OBJ from its bottom: v is turned over here.
std::vector<std::array<float, 3>> readTexcoords(const tinygltf::Model &model, int index, std::size_t points,
                                                ElementBudget &budget, const std::string &where) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size()))
    throw SceneFormatError(where, "accessor " + std::to_string(index) + " does not exist");
  const auto &acc = model.accessors[index];
  if (acc.count != points) throw SceneFormatError(where, "expected one texture coordinate per point");
  std::vector<std::array<float, 3>> out;
  if (acc.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
    out = readVec3(model, index, budget, where, 2);
  } else {
    const std::size_t component = acc.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                                  : acc.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                                                                                                : 0;
    if (acc.type != TINYGLTF_TYPE_VEC2 || component == 0 || !acc.normalized || acc.sparse.isSparse ||
        acc.bufferView < 0)
      throw SceneFormatError(where,
                             "expected an accessor of float VEC2, or of normalized unsigned byte or short VEC2 "
                             "in a buffer view");
    budget.take(acc.count, where);
    const double scale = component == 1 ? 255 : 65535;
    const ViewRange r = viewRange(model, acc.bufferView, acc.byteOffset, acc.count, 2 * component, where);
    out.assign(acc.count, {0, 0, 0});
    for (std::size_t i = 0; i < acc.count; ++i)
      for (std::size_t k = 0; k < 2; ++k) {
        std::uint32_t v = 0;
        std::memcpy(&v, r.first + i * r.stride + k * component, component);  // little-endian, as glTF is
        out[i][k] = static_cast<float>(v / scale);
      }
  }
  for (auto &uv : out) uv[1] = 1.0f - uv[1];
  return out;
}

// Which of a merged mesh's points and faces came from one primitive, and what it held.
struct PrimitiveSpan {
  std::size_t firstPolygon = 0, polygons = 0;
  bool texcoords = false, normals = false;
};

// Every point's texture coordinate and normal where its primitive gave them. Where some
// primitives gave them and others not, each corner says which it has.
void finishSurface(MeshData &mesh, const std::vector<PrimitiveSpan> &spans) {
  SurfaceData &surface = mesh.surface;
  bool allTexcoords = true, allNormals = true, anyTexcoords = false, anyNormals = false;
  for (const auto &s : spans) {
    allTexcoords = allTexcoords && s.texcoords;
    allNormals = allNormals && s.normals;
    anyTexcoords = anyTexcoords || s.texcoords;
    anyNormals = anyNormals || s.normals;
  }
  if (anyTexcoords) surface.texcoords.resize(mesh.points.size(), {0, 0, 0});
  if (anyNormals) surface.normals.resize(mesh.points.size(), {0, 0, 0});
  surface.byPoint = (allTexcoords || !anyTexcoords) && (allNormals || !anyNormals);
  if (surface.byPoint) return;
  for (const auto &s : spans)
    for (std::size_t p = s.firstPolygon; p < s.firstPolygon + s.polygons; ++p)
      for (std::uint32_t point : mesh.polygons[p]) {
        if (anyTexcoords) surface.cornerTexcoords.push_back(s.texcoords ? point : SurfaceData::kNone);
        if (anyNormals) surface.cornerNormals.push_back(s.normals ? point : SurfaceData::kNone);
      }
}

// A primitive's points must be in the file: a POSITION accessor without a buffer view
// declares points it does not hold (all at the origin, but as many as it likes).
void requireHeldPoints(const tinygltf::Model &model, int index, const std::string &where) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size())) return;  // refused when read
  const auto &acc = model.accessors[index];
  if (acc.bufferView < 0 && acc.count > 0)
    throw SceneFormatError(where,
                           "declares " + std::to_string(acc.count) + " points but holds none of them (no bufferView)");
}

// A primitive's triangles, made from its corners as they are read, as its mode lays them
// out: separate triangles, a strip (every corner after the second closes one, each second
// one turned back so all face the same way) or a fan around the first corner. A strip's
// or fan's triangle with a repeated corner has no area; writers put them in to join
// strips. Each point index is moved by `first`, where the primitive's points begin.
class TriangleMaker {
 public:
  TriangleMaker(int mode, std::size_t first, PolygonList &out)
      : mode_(mode), first_(static_cast<std::uint32_t>(first)), out_(out) {}

  void corner(std::uint32_t c) {
    const std::size_t i = seen_++;  // the triangle this corner closes is i - 2
    if (i == 0) first_corner_ = c;
    if (i >= 2) {
      if (mode_ == TINYGLTF_MODE_TRIANGLE_STRIP)
        (i % 2 == 0) ? add(a_, b_, c) : add(a_, c, b_);
      else if (mode_ == TINYGLTF_MODE_TRIANGLE_FAN)
        add(b_, c, first_corner_);
      else if (i % 3 == 2)
        out_.pushTriangle(first_ + a_, first_ + b_, first_ + c);
    }
    a_ = b_;
    b_ = c;
  }

 private:
  void add(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a != b && b != c && a != c) out_.pushTriangle(first_ + a, first_ + b, first_ + c);
  }

  int mode_;
  std::uint32_t first_;
  PolygonList &out_;
  std::size_t seen_ = 0;
  std::uint32_t first_corner_ = 0, a_ = 0, b_ = 0;  // the first corner, and the two before this one
};

// Separate triangles' corners straight into the list, each checked against the points.
template <class Index>
void readSeparate(const ViewRange &r, std::size_t count, std::size_t vertexCount, std::size_t first,
                  const std::string &where, PolygonList &out) {
  const auto corners = out.appendTriangles(count / 3);
  for (std::size_t i = 0; i < count; ++i) {
    Index v;
    std::memcpy(&v, r.first + i * r.stride, sizeof v);  // little-endian, as glTF is
    if (v >= vertexCount) throw SceneFormatError(where, "index " + std::to_string(v) + " out of range");
    if (i < corners.size()) corners[i] = static_cast<std::uint32_t>(first + v);
  }
}

// The primitive's corners (its indices, or its points in order without them) into its
// triangles, each index checked against its points.
void readTriangles(const tinygltf::Model &model, int mode, int index, std::size_t vertexCount, std::size_t first,
                   ElementBudget &budget, const std::string &where, PolygonList &out) {
  TriangleMaker maker(mode, first, out);
  const bool separate = mode == TINYGLTF_MODE_TRIANGLES || mode == -1;
  auto reserveFor = [&](std::size_t corners) {
    const std::size_t made = separate ? corners / 3 : (corners > 2 ? corners - 2 : 0);
    out.reserve(made, 3 * made);
  };
  if (index < 0) {
    reserveFor(vertexCount);
    for (std::uint32_t i = 0; i < vertexCount; ++i) maker.corner(i);
    return;
  }
  if (index >= static_cast<int>(model.accessors.size())) throw SceneFormatError(where, "index accessor out of range");
  const auto &acc = model.accessors[index];
  if (acc.bufferView < 0) throw SceneFormatError(where, "index buffer view out of range");
  const std::size_t size = indexSize(acc.componentType, where);
  budget.take(acc.count, where);
  const ViewRange r = viewRange(model, acc.bufferView, acc.byteOffset, acc.count, size, where);
  if (separate && size == 4) return readSeparate<std::uint32_t>(r, acc.count, vertexCount, first, where, out);
  if (separate && size == 2) return readSeparate<std::uint16_t>(r, acc.count, vertexCount, first, where, out);
  reserveFor(acc.count);
  for (std::size_t i = 0; i < acc.count; ++i) {
    const std::uint32_t v = indexAt(r, i, size);
    if (v >= vertexCount) throw SceneFormatError(where, "index " + std::to_string(v) + " out of range");
    maker.corner(v);
  }
}

std::vector<std::string> targetNames(const tinygltf::Mesh &mesh) {
  std::vector<std::string> names;
  if (mesh.extras.IsObject() && mesh.extras.Has("targetNames")) {
    const auto &list = mesh.extras.Get("targetNames");
    for (std::size_t i = 0; list.IsArray() && i < list.ArrayLen(); ++i)
      names.push_back(list.Get(static_cast<int>(i)).IsString() ? list.Get(static_cast<int>(i)).Get<std::string>()
                                                               : std::string());
  }
  return names;
}

// A file's bytes, none larger than a mesh can use. Gives what is wrong, or an empty text.
std::string readFileBytes(const std::filesystem::path &p, std::vector<unsigned char> &out) {
  constexpr std::uintmax_t kMaxBytes = std::uintmax_t{1} << 30;
  return readRegularFile(p, kMaxBytes, "a mesh", out);
}

// External buffers are read through here; where `files` (the user data) is given, each
// file read is noted in it.
bool readBufferFile(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *files) {
  const std::string fault = readFileBytes(path, *out);
  if (!fault.empty() && err) *err += "buffer file \"" + path + "\": " + fault + "\n";
  if (fault.empty() && files) static_cast<std::vector<std::string> *>(files)->push_back(path);
  return fault.empty();
}

std::uint32_t littleEndian32(const unsigned char *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The chunks of a binary glTF file, checked before the loader reads them: the loader
// bounds a BIN chunk's length without its own 8-byte header, and so would read up to 8
// bytes past the end of a file whose BIN chunk claims the rest of it. Gives what is wrong,
// or an empty text; the loader checks everything else.
std::string glbChunkFault(const std::vector<unsigned char> &bytes) {
  if (bytes.size() < 20) return {};  // the loader refuses a file without a JSON chunk header
  const std::uint64_t declared = littleEndian32(&bytes[8]);
  const std::uint64_t binStart = 20 + std::uint64_t{littleEndian32(&bytes[12])};
  if (declared > bytes.size() || binStart + 8 > declared) return {};  // the loader's own cases
  const std::uint64_t binLength = littleEndian32(&bytes[binStart]);
  if (binStart + 8 + binLength > declared)
    return "its BIN chunk claims " + counted(static_cast<long long>(binLength), "byte") + ", but only " +
           std::to_string(declared - binStart - 8) + " follow its header";
  return {};
}

// The file's model with its buffers read, every file read noted in `read` where given.
tinygltf::Model loadModel(const std::filesystem::path &file, std::vector<std::string> *read) {
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks(
      {&tinygltf::FileExists, &tinygltf::ExpandFilePath, &readBufferFile, &tinygltf::WriteWholeFile, read});
  tinygltf::Model model;
  std::string err, warn;
  const bool binary = file.extension() == ".glb";
  bool ok = false;
  try {
    if (binary) {
      std::vector<unsigned char> bytes;
      if (const std::string fault = readFileBytes(file, bytes); !fault.empty())
        throw SceneFormatError(file.string(), fault);
      if (const std::string fault = glbChunkFault(bytes); !fault.empty())
        throw SceneFormatError(file.string(), "not a readable glTF file: " + fault);
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()),
                                       file.parent_path().string());
    } else {
      ok = loader.LoadASCIIFromFile(&model, &err, &warn, file.string());
    }
  } catch (const SceneFormatError &) {
    throw;
  } catch (const std::exception &e) {  // the loader's own allocations, on absurd claims
    throw SceneFormatError(file.string(), std::string("not a readable glTF file: ") + e.what());
  }
  if (!ok) throw SceneFormatError(file.string(), "not a readable glTF file: " + err);
  return model;
}

}  // namespace

std::vector<std::filesystem::path> gltfBufferFiles(const std::filesystem::path &file) {
  std::vector<std::string> read;
  loadModel(file, &read);
  std::vector<std::filesystem::path> files;
  for (const auto &path : read)
    if (path != file.string()) files.push_back(std::filesystem::absolute(path).lexically_normal());
  return files;
}

namespace {

// The file's primitives gathered into one mesh, in the order the file lists them.
struct MeshGatherer {
  const tinygltf::Model &model;
  ElementBudget budget;
  MeshData out;
  std::vector<PrimitiveSpan> spans;
  std::map<std::string, std::size_t> mapByName;

  void primitive(const tinygltf::Primitive &prim, const std::vector<std::string> &names, const std::string &where) {
    auto pos = prim.attributes.find("POSITION");
    if (pos == prim.attributes.end()) throw SceneFormatError(where, "expected a POSITION attribute");
    requireHeldPoints(model, pos->second, where + ".POSITION");
    const std::size_t first = out.points.size();
    readVec3(model, pos->second, budget, where + ".POSITION", out.points);
    const std::size_t count = out.points.size() - first;
    PrimitiveSpan span{out.polygons.size()};
    surface(prim, first, count, span, where);
    if (prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
        prim.mode == TINYGLTF_MODE_TRIANGLE_FAN || prim.mode == -1)
      readTriangles(model, prim.mode, prim.indices, count, first, budget, where + ".indices", out.polygons);
    span.polygons = out.polygons.size() - span.firstPolygon;
    spans.push_back(span);
    for (std::size_t t = 0; t < prim.targets.size(); ++t) {
      auto tp = prim.targets[t].find("POSITION");
      if (tp == prim.targets[t].end()) continue;
      const auto deltas = readVec3(model, tp->second, budget, where + ".targets[" + std::to_string(t) + "]");
      if (deltas.size() != count) throw SceneFormatError(where, "a morph target needs one offset per point");
      target(t < names.size() && !names[t].empty() ? names[t] : "Target" + std::to_string(t), first, deltas);
    }
  }

  // The primitive's texture coordinates and normals, when it has them.
  void surface(const tinygltf::Primitive &prim, std::size_t first, std::size_t count, PrimitiveSpan &span,
               const std::string &where) {
    if (auto uv = prim.attributes.find("TEXCOORD_0"); uv != prim.attributes.end()) {
      const auto texcoords = readTexcoords(model, uv->second, count, budget, where + ".TEXCOORD_0");
      out.surface.texcoords.resize(first, {0, 0, 0});
      out.surface.texcoords.insert(out.surface.texcoords.end(), texcoords.begin(), texcoords.end());
      span.texcoords = true;
    }
    if (auto n = prim.attributes.find("NORMAL"); n != prim.attributes.end()) {
      const auto normals = readVec3(model, n->second, budget, where + ".NORMAL");
      if (normals.size() != count) throw SceneFormatError(where + ".NORMAL", "expected one normal per point");
      out.surface.normals.resize(first, {0, 0, 0});
      out.surface.normals.insert(out.surface.normals.end(), normals.begin(), normals.end());
      span.normals = true;
    }
  }

  // A morph target's offsets into the map of its name, one map per name over every primitive.
  template <class Deltas>
  void target(const std::string &name, std::size_t first, const Deltas &deltas) {
    auto [it, fresh] = mapByName.try_emplace(name, out.maps.size());
    if (fresh) {
      VertexMapData map;
      map.type = kMorfType;
      map.name = name;
      out.maps.push_back(std::move(map));
    }
    VertexMapData &map = out.maps[it->second];
    map.has.resize(out.points.size(), 0);
    map.values.resize(out.points.size() * 3, 0.0f);
    for (std::size_t i = 0; i < deltas.size(); ++i)
      if (deltas[i][0] != 0.0f || deltas[i][1] != 0.0f || deltas[i][2] != 0.0f) map.set(first + i, deltas[i].data());
  }
};

}  // namespace

MeshData importGltf(const std::filesystem::path &file, std::size_t maxElements) {
  const tinygltf::Model model = loadModel(file, nullptr);
  MeshGatherer g{model, ElementBudget(maxElements), {}, {}, {}};
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const auto &mesh = model.meshes[m];
    const auto names = targetNames(mesh);
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
      g.primitive(mesh.primitives[p], names,
                  file.string() + ": meshes[" + std::to_string(m) + "].primitives[" + std::to_string(p) + "]");
  }
  MeshData &out = g.out;
  for (auto &map : out.maps) {  // maps met in an earlier primitive cover every point
    map.has.resize(out.points.size(), 0);
    map.values.resize(out.points.size() * 3, 0.0f);
  }
  if (out.points.empty()) throw SceneFormatError(file.string(), "expected a mesh with points");
  finishSurface(out, g.spans);
  return std::move(out);
}

}  // namespace zq
