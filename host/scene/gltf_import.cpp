// glTF 2.0 meshes with morph targets, through tinygltf. Images are not read: a mesh's
// points and its targets' position offsets are all a morph needs.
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

#include <cstring>
#include <map>

#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/mesh_data.hpp"
#include "zqhost/counted.hpp"

namespace zq {

namespace {

// Reads a float VEC3 accessor, checking every bound the file claims.
std::vector<std::array<float, 3>> readVec3(const tinygltf::Model &model, int index,
                                           const std::string &where) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size()))
    throw SceneFormatError(where, "accessor " + std::to_string(index) + " does not exist");
  const auto &acc = model.accessors[index];
  if (acc.type != TINYGLTF_TYPE_VEC3 || acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
    throw SceneFormatError(where, "expected an accessor of float VEC3");
  // A file may claim any count; nothing is allocated before the claim is checked.
  constexpr std::size_t kMaxElements = std::size_t{1} << 26;
  if (acc.count > kMaxElements) throw SceneFormatError(where, "accessor count too large");
  if (acc.bufferView < 0) return std::vector<std::array<float, 3>>(acc.count, {0, 0, 0});
  if (acc.bufferView >= static_cast<int>(model.bufferViews.size()))
    throw SceneFormatError(where, "buffer view out of range");
  const auto &view = model.bufferViews[acc.bufferView];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size()))
    throw SceneFormatError(where, "buffer out of range");
  const auto &data = model.buffers[view.buffer].data;
  const std::size_t stride = view.byteStride ? view.byteStride : 12;
  // Bounds in 64 bits, so that no claim wraps around on a 32-bit build.
  const std::uint64_t start = std::uint64_t{view.byteOffset} + acc.byteOffset;
  const std::uint64_t viewEnd = std::uint64_t{view.byteOffset} + view.byteLength;
  if (acc.count > 0 && (viewEnd > data.size() || start > viewEnd || stride > kMaxElements ||
                        std::uint64_t{acc.count - 1} * stride + 12 > viewEnd - start))
    throw SceneFormatError(where, "accessor runs past the end of its buffer");
  std::vector<std::array<float, 3>> out(acc.count);
  for (std::size_t i = 0; i < acc.count; ++i)
    std::memcpy(out[i].data(), data.data() + start + i * stride, 12);
  return out;
}

std::vector<std::uint32_t> readIndices(const tinygltf::Model &model, int index,
                                       std::size_t vertexCount, const std::string &where) {
  std::vector<std::uint32_t> out;
  if (index < 0) {
    for (std::uint32_t i = 0; i < vertexCount; ++i) out.push_back(i);
    return out;
  }
  if (index >= static_cast<int>(model.accessors.size()))
    throw SceneFormatError(where, "index accessor out of range");
  const auto &acc = model.accessors[index];
  if (acc.bufferView < 0 || acc.bufferView >= static_cast<int>(model.bufferViews.size()))
    throw SceneFormatError(where, "index buffer view out of range");
  const auto &view = model.bufferViews[acc.bufferView];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size()))
    throw SceneFormatError(where, "buffer out of range");
  const auto &data = model.buffers[view.buffer].data;
  std::size_t size = 0;
  switch (acc.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: size = 1; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: size = 2; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: size = 4; break;
    default: throw SceneFormatError(where, "expected indices of unsigned byte, short or int");
  }
  const std::size_t stride = view.byteStride ? view.byteStride : size;
  const std::uint64_t start = std::uint64_t{view.byteOffset} + acc.byteOffset;
  const std::uint64_t viewEnd = std::uint64_t{view.byteOffset} + view.byteLength;
  if (acc.count > data.size() || stride > data.size() ||
      (acc.count > 0 && (viewEnd > data.size() || start > viewEnd ||
                         std::uint64_t{acc.count - 1} * stride + size > viewEnd - start)))
    throw SceneFormatError(where, "indices run past the end of their buffer");
  for (std::size_t i = 0; i < acc.count; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, data.data() + start + i * stride, size);  // little-endian, as glTF is
    if (v >= vertexCount)
      throw SceneFormatError(where, "index " + std::to_string(v) + " out of range");
    out.push_back(v);
  }
  return out;
}

std::vector<std::string> targetNames(const tinygltf::Mesh &mesh) {
  std::vector<std::string> names;
  if (mesh.extras.IsObject() && mesh.extras.Has("targetNames")) {
    const auto &list = mesh.extras.Get("targetNames");
    for (std::size_t i = 0; list.IsArray() && i < list.ArrayLen(); ++i)
      names.push_back(list.Get(static_cast<int>(i)).IsString()
                          ? list.Get(static_cast<int>(i)).Get<std::string>()
                          : std::string());
  }
  return names;
}

// A file's bytes, none larger than a mesh can use. Gives what is wrong, or an empty text.
std::string readFileBytes(const std::filesystem::path &p, std::vector<unsigned char> &out) {
  constexpr std::uintmax_t kMaxBytes = std::uintmax_t{1} << 30;
  std::string bytes;
  std::string fault = readRegularFile(p, kMaxBytes, "a mesh", bytes);
  out.assign(bytes.begin(), bytes.end());
  return fault;
}

// External buffers are read through here.
bool readBufferFile(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *) {
  const std::string fault = readFileBytes(path, *out);
  if (!fault.empty() && err) *err += "buffer file \"" + path + "\": " + fault + "\n";
  return fault.empty();
}

std::uint32_t littleEndian32(const unsigned char *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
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

}  // namespace

MeshData importGltf(const std::filesystem::path &file) {
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({&tinygltf::FileExists, &tinygltf::ExpandFilePath, &readBufferFile,
                         &tinygltf::WriteWholeFile, nullptr});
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
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                       static_cast<unsigned int>(bytes.size()),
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

  MeshData out;
  std::map<std::string, std::size_t> mapByName;
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const auto &mesh = model.meshes[m];
    const auto names = targetNames(mesh);
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      const auto &prim = mesh.primitives[p];
      const std::string where = file.string() + ": meshes[" + std::to_string(m) +
                                "].primitives[" + std::to_string(p) + "]";
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) throw SceneFormatError(where, "expected a POSITION attribute");
      const auto points = readVec3(model, pos->second, where + ".POSITION");
      const std::size_t first = out.points.size();
      for (const auto &pt : points) out.points.push_back({pt[0], pt[1], pt[2]});
      if (prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == -1) {
        const auto idx = readIndices(model, prim.indices, points.size(), where + ".indices");
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
          out.polygons.push_back({static_cast<std::uint32_t>(first + idx[i]),
                                  static_cast<std::uint32_t>(first + idx[i + 1]),
                                  static_cast<std::uint32_t>(first + idx[i + 2])});
      }
      for (std::size_t t = 0; t < prim.targets.size(); ++t) {
        auto tp = prim.targets[t].find("POSITION");
        if (tp == prim.targets[t].end()) continue;
        const auto deltas = readVec3(model, tp->second, where + ".targets[" + std::to_string(t) + "]");
        if (deltas.size() != points.size())
          throw SceneFormatError(where, "a morph target needs one offset per point");
        std::string name = t < names.size() && !names[t].empty() ? names[t] : "Target" + std::to_string(t);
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
          if (deltas[i][0] != 0.0f || deltas[i][1] != 0.0f || deltas[i][2] != 0.0f)
            map.set(first + i, deltas[i].data());
      }
    }
  }
  for (auto &map : out.maps) {  // maps met in an earlier primitive cover every point
    map.has.resize(out.points.size(), 0);
    map.values.resize(out.points.size() * 3, 0.0f);
  }
  if (out.points.empty()) throw SceneFormatError(file.string(), "expected a mesh with points");
  return out;
}

}  // namespace zq
