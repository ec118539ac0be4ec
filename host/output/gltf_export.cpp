/*
 * Turns a scene run into one glTF model in memory, then writes it in a single step. The export
 * first reads the meshes and what displaces them, then evaluates the frames in order and copies
 * out poses, channel values and displaced points, because the run holds one frame at a time. After
 * that it builds the model from those copies: the Builder appends arrays to one buffer and hands
 * back accessor indices, which nodes, meshes and animation samplers refer to. The small vector and
 * quaternion helpers turn poses into glTF rotations, and the morph helpers decide whether a mixer
 * can stay a set of weighted targets or must be baked.
 */
#include "gltf_export.hpp"

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NOEXCEPTION
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>

#include "zqhost/errors.hpp"
#include "zqhost/output_file.hpp"

namespace zq {

namespace {

using V3 = std::array<double, 3>;
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
constexpr std::string_view kMixer = "ZQ_MorphMixer";
constexpr std::string_view kMorphGroup = "MorphGroup";  // where a name with no separator goes
constexpr std::string_view kMiscellaneous = "Miscellaneous";

// A rotation in glTF's component order, x, y, z, w; the default is no rotation.
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};

// The Hamilton product: a * b turns by b first and then by a, which is why fromHpb writes the bank
// last.
Quat operator*(const Quat &a, const Quat &b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A quaternion holds half the angle: about(1, 90) is (0, 0.7071, 0, 0.7071).
Quat about(int axis, double degrees) {
  const double h = degrees * kDegrees / 2;
  Quat q{0, 0, 0, std::cos(h)};
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
  return q;
}

// Heading about Y, pitch about X, bank about Z, the bank applied first: as the renderer
// turns an item.
Quat fromHpb(const V3 &hpb) { return about(1, hpb[0]) * about(0, hpb[1]) * about(2, hpb[2]); }

// The rotation whose columns are the given unit axes.
Quat fromAxes(const V3 &x, const V3 &y, const V3 &z) {
  // The diagonal of the matrix. An axis is a column, so y[2] is row 2 of column 1, and differences
  // such as y[2] - z[1] are the antisymmetric part that carries the rotation's axis.
  const double m00 = x[0], m11 = y[1], m22 = z[2];
  const double trace = m00 + m11 + m22;
  Quat q;
  // Each branch divides by a component known to be large, since a single formula would divide by
  // nearly zero for some rotations. A half turn about Y has the diagonal -1, 1, -1 and the trace
  // -1, so the m11 branch runs: s = 2 * sqrt(4) = 4, y = 0.25 * 4 = 1 and w = 0.
  if (trace > 0) {
    const double s = 0.5 / std::sqrt(trace + 1);
    q = {(y[2] - z[1]) * s, (z[0] - x[2]) * s, (x[1] - y[0]) * s, 0.25 / s};
  } else if (m00 > m11 && m00 > m22) {
    const double s = 2 * std::sqrt(1 + m00 - m11 - m22);
    q = {0.25 * s, (y[0] + x[1]) / s, (z[0] + x[2]) / s, (y[2] - z[1]) / s};
  } else if (m11 > m22) {
    const double s = 2 * std::sqrt(1 + m11 - m00 - m22);
    q = {(y[0] + x[1]) / s, 0.25 * s, (z[1] + y[2]) / s, (z[0] - x[2]) / s};
  } else {
    const double s = 2 * std::sqrt(1 + m22 - m00 - m11);
    q = {(z[0] + x[2]) / s, (z[1] + y[2]) / s, 0.25 * s, (x[1] - y[0]) / s};
  }
  return q;
}

V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3 &a, const V3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector becomes -Z, the way a glTF camera faces unrotated, so a camera standing on its own
// target gets the identity rotation instead of NaN.
V3 unit(const V3 &v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return n > 0 ? V3{v[0] / n, v[1] / n, v[2] / n} : V3{0, 0, -1};
}

// A node facing along `forward` (glTF's cameras and lights face their -Z), with the
// renderer's up: world Y, or Z when looking straight up or down.
Quat facing(const V3 &direction) {
  const V3 forward = unit(direction);
  // Near the vertical, the cross product with world Y shrinks to nothing and gives no usable
  // right. With Z as up instead, looking along (0, 1, 0) gives right (1, 0, 0) and up (0, 0, 1).
  const V3 worldUp = std::abs(forward[1]) > 0.999 ? V3{0, 0, 1} : V3{0, 1, 0};
  const V3 right = unit(cross(forward, worldUp));
  // Square to both and already of unit length, because right and forward are perpendicular unit
  // vectors. World up itself would tilt the axes out of square whenever the view is not level.
  const V3 up = cross(right, forward);
  return fromAxes(right, up, {-forward[0], -forward[1], -forward[2]});
}

// The model and its one buffer, grown a view and an accessor at a time.
class Builder {
 public:
  // The single buffer must exist before any view is added, as addView writes to buffers[0].
  Builder() { model.buffers.emplace_back(); }
  tinygltf::Model model;

  // Appends the values as one accessor and returns its index. `components` is the number of floats
  // per element, so 12 floats with 3 components count as 4 elements. `bounds` adds the
  // per-component minimum and maximum, which glTF requires of POSITION and of an animation's input
  // times. A target of 0 marks data that is no vertex attribute, such as animation samples.
  int floats(const std::vector<float> &values, int components, bool bounds, int target = TINYGLTF_TARGET_ARRAY_BUFFER) {
    const int view = addView(values.data(), values.size() * sizeof(float), target);
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = values.size() / static_cast<std::size_t>(components);
    a.type = components == 1   ? TINYGLTF_TYPE_SCALAR
             : components == 2 ? TINYGLTF_TYPE_VEC2
             : components == 3 ? TINYGLTF_TYPE_VEC3
                               : TINYGLTF_TYPE_VEC4;
    if (bounds && a.count > 0) {
      // Starting from the infinities lets the first element set both bounds; an empty accessor
      // skips this, or the infinities would end up in the file.
      a.minValues.assign(static_cast<std::size_t>(components), std::numeric_limits<double>::infinity());
      a.maxValues.assign(static_cast<std::size_t>(components), -std::numeric_limits<double>::infinity());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const auto k = i % static_cast<std::size_t>(components);
        a.minValues[k] = std::min<double>(a.minValues[k], values[i]);
        a.maxValues[k] = std::max<double>(a.maxValues[k], values[i]);
      }
    }
    model.accessors.push_back(std::move(a));
    return static_cast<int>(model.accessors.size() - 1);
  }

  int indices(const std::vector<std::uint32_t> &values) {
    const int view =
        addView(values.data(), values.size() * sizeof(std::uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    a.count = values.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    model.accessors.push_back(std::move(a));
    return static_cast<int>(model.accessors.size() - 1);
  }

 private:
  // Appends raw bytes and returns the index of their view. The offset is read after the padding,
  // so the view starts at its data: a buffer of 13 bytes would first grow to 16, and the view
  // would start at 16.
  int addView(const void *bytes, std::size_t size, int target) {
    auto &data = model.buffers[0].data;
    data.resize((data.size() + 3) / 4 * 4);  // every view on a 4-byte boundary
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = data.size();
    v.byteLength = size;
    if (target) v.target = target;
    const auto *b = static_cast<const unsigned char *>(bytes);
    data.insert(data.end(), b, b + size);
    model.bufferViews.push_back(v);
    return static_cast<int>(model.bufferViews.size() - 1);
  }
};

// An object's mesh as glTF vertices: one per point, or, where the mesh file gave its
// corners texture coordinates and normals of their own, one per distinct corner.
struct Vertices {
  // Sends each vertex back to the point it came from; positions and morph offsets are looked up
  // through it, so vertices split from one point move together.
  std::vector<std::uint32_t> point;  // the point of each vertex
  std::vector<float> uv, normal;     // per vertex, empty when the mesh has none
  std::vector<std::uint32_t> triangles;
};

// Builds the vertex list and triangulates the polygons. Without corner data, vertex p is point p.
// With it, corners that agree in point, texture coordinate and normal share a vertex: a cube with
// a normal per face and no texture coordinates gets 8 * 3 = 24 vertices.
Vertices verticesOf(const PolygonList &polygons, const SurfaceData &s, std::size_t points) {
  Vertices v;
  const bool uvs = !s.texcoords.empty(), normals = !s.normals.empty();
  // Appends one vertex's surface values. An absent or out-of-range index still pushes zeros,
  // because uv and normal must stay parallel to v.point.
  auto addSurface = [&](std::uint32_t t, std::uint32_t n) {
    if (uvs) {
      const bool has = t != SurfaceData::kNone && t < s.texcoords.size();
      v.uv.push_back(has ? s.texcoords[t][0] : 0.0f);
      v.uv.push_back(has ? 1.0f - s.texcoords[t][1] : 0.0f);  // glTF counts v from the top
    }
    if (normals)
      for (int k = 0; k < 3; ++k)
        v.normal.push_back(n != SurfaceData::kNone && n < s.normals.size() ? s.normals[n][k] : 0.0f);
  };
  const bool perCorner = !s.byPoint && !s.empty();
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> made;
  if (!perCorner)
    for (std::uint32_t p = 0; p < points; ++p) {
      v.point.push_back(p);
      addSurface(p, p);
    }
  // Counts corners across all the polygons, not within one, since the corner arrays are one flat
  // list in polygon order.
  std::size_t corner = 0;
  for (const auto &poly : polygons) {
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t p : poly) {
      if (!perCorner) {
        ids.push_back(p);
        ++corner;
        continue;
      }
      const std::uint32_t t = corner < s.cornerTexcoords.size() ? s.cornerTexcoords[corner] : SurfaceData::kNone;
      const std::uint32_t n = corner < s.cornerNormals.size() ? s.cornerNormals[corner] : SurfaceData::kNone;
      ++corner;
      // The new vertex's index is the size of v.point before the push, so the push below must
      // follow at once for the two to agree.
      auto [at, fresh] = made.try_emplace({p, t, n}, static_cast<std::uint32_t>(v.point.size()));
      if (fresh) {
        v.point.push_back(p);
        addSurface(t, n);
      }
      ids.push_back(at->second);
    }
    // A fan from the first corner: a quad 0 1 2 3 gives 0 1 2 and 0 2 3. Polygons with fewer than
    // three corners give nothing, and writing i + 1 < size avoids the wrap-around of size - 1 on
    // an empty one.
    for (std::size_t i = 1; i + 1 < ids.size(); ++i)
      v.triangles.insert(v.triangles.end(), {ids[0], ids[i], ids[i + 1]});
  }
  return v;
}

// What a frame leaves of each item and object.
struct Frames {
  std::vector<double> times;
  std::vector<std::vector<SceneRun::ItemPose>> poses;  // per frame, per item
  // The inner list stays empty for an object that nothing displaces.
  std::vector<std::vector<std::vector<V3>>> points;    // per object, per frame (displaced ones)
  std::vector<std::vector<double>> channels;           // per frame
};

// A mixer's morph map and the envelope whose value is its weight.
struct Morph {
  std::string name;
  std::size_t map = 0;
  // Left empty when the scene has no envelope of that name, in which case the weight is 0 at every
  // frame.
  std::optional<std::size_t> channel;  // into the frame's channel values
};

// The envelope of a mixer's map: "Mouth.Open" is morph Open of group Mouth (the first '.'
// or ':' divides them); a name with neither is in the mixer's MorphGroup.
std::string envelopeOfMap(const std::string &item, const std::string &map) {
  // For the item Head, "Mouth.Open" gives Head/Mouth/Open, "Smile" gives Head/MorphGroup/Smile and
  // "Miscellaneous.Blink" gives Head/MorphGroup/Blink. Later separators stay in the name: "A.B.C"
  // is B.C in group A.
  const auto at = map.find_first_of(".:");
  if (at == std::string::npos) return item + "/" + std::string(kMorphGroup) + "/" + map;
  const std::string group = map.substr(0, at);
  // The mixer's group of unseparated names is "Miscellaneous", its channel group
  // MorphGroup, whichever way a name gets there.
  return item + "/" + (group == kMiscellaneous ? std::string(kMorphGroup) : group) + "/" + map.substr(at + 1);
}

// Collects the mesh's morph maps in mesh order. That order becomes the order of the targets, of
// their names and of the weights within each frame, so the three stay in step.
std::vector<Morph> mixerMorphs(const MeshData &mesh, const std::string &item,
                               const std::vector<std::string> &channels) {
  std::vector<Morph> out;
  for (std::size_t m = 0; m < mesh.maps.size(); ++m) {
    const VertexMapData &map = mesh.maps[m];
    // Three values per point are read from a map later on, so a narrower one cannot serve as an
    // offset.
    if (map.type != kMorfType || map.dimension < 3) continue;
    Morph morph{map.name, m, std::nullopt};
    const std::string env = envelopeOfMap(item, map.name);
    if (auto found = std::find(channels.begin(), channels.end(), env); found != channels.end())
      morph.channel = static_cast<std::size_t>(found - channels.begin());
    out.push_back(std::move(morph));
  }
  return out;
}

double weightOf(const Morph &m, const std::vector<double> &channels) { return m.channel ? channels[*m.channel] : 0.0; }

// Whether the morphs at the frame's weights give the points the mixer gave.
bool morphsGive(const MeshData &mesh, const std::vector<Morph> &morphs, const std::vector<double> &channels,
                const std::vector<V3> &points) {
  // Rebuilds each point as the base plus the weighted offsets and compares it with what the run
  // produced. One point out of tolerance is enough to make the caller bake the object.
  for (std::size_t p = 0; p < points.size(); ++p) {
    V3 v = mesh.points[p];
    for (const Morph &m : morphs) {
      const VertexMapData &map = mesh.maps[m.map];
      if (!map.has[p]) continue;
      const double w = weightOf(m, channels);
      for (int k = 0; k < 3; ++k)
        v[k] += w * static_cast<double>(map.values[p * static_cast<std::size_t>(map.dimension) + k]);
    }
    // The tolerance grows with the coordinate: about 1e-9 near zero and 1e-6 at 1000. The negated
    // comparison makes a NaN count as a mismatch.
    for (int k = 0; k < 3; ++k)
      if (!(std::abs(v[k] - points[p][k]) <= 1e-9 * (1 + std::abs(points[p][k])))) return false;
  }
  return true;
}

std::vector<float> asFloats(const std::vector<double> &values) { return {values.begin(), values.end()}; }

}  // namespace

GltfExportReport exportGltf(SceneRun &scene, const std::filesystem::path &file, const GltfExportSettings &settings) {
  const SceneDocument &doc = scene.document();
  const std::size_t objects = scene.objectNames().size();
  std::vector<MeshData> meshes;
  std::vector<bool> displaced(objects), mixed(objects);
  for (std::size_t o = 0; o < objects; ++o) {
    // These are the base points: the exported positions, and what the baked offsets are measured
    // from.
    meshes.push_back(scene.objectMesh(o));
    const auto servers = scene.displacementServers(o);
    displaced[o] = !servers.empty();
    // A mixer qualifies only when it is the sole displacement; combined with another one, its
    // weights no longer explain the points and the object is baked.
    mixed[o] = servers.size() == 1 && servers[0] == kMixer;
    // Refused here, before any frame is evaluated, because the displacement list alone settles it.
    if (displaced[o] && !mixed[o] && !settings.bake)
      throw HostError(doc.items[scene.objectItem(o)].name + ": displaced by " + servers[0] +
                      ", which is not a mixer: its points can only be exported baked (leave out --no-bake)");
  }

  // The frames, each as the run evaluates it.
  Frames frames;
  frames.points.resize(objects);
  FrameResult r;
  // The 64-bit counter lets the loop end even when `last` is the largest 32-bit number.
  for (std::int64_t f = settings.first; f <= settings.last; ++f) {
    scene.evaluate(static_cast<std::int32_t>(f), r);
    // Times keep the scene's clock: an export from frame 30 at 30 frames per second starts at 1 s,
    // not 0.
    frames.times.push_back(static_cast<double>(f) / doc.framesPerSecond);
    std::vector<SceneRun::ItemPose> poses;
    // itemPose takes no frame number, so the poses have to be read after this frame's evaluate and
    // before the next one.
    for (std::size_t i = 0; i < doc.items.size(); ++i) poses.push_back(scene.itemPose(i));
    frames.poses.push_back(std::move(poses));
    frames.channels.push_back(r.channels);
    // `r` is reused by the next evaluation, so the points are copied; objects that nothing
    // displaces are skipped to save the memory.
    for (std::size_t o = 0; o < objects; ++o)
      if (displaced[o]) frames.points[o].push_back(r.objects[o]);
  }

  GltfExportReport report;
  report.frames = frames.times.size();
  Builder b;
  tinygltf::Model &model = b.model;
  model.asset.version = "2.0";
  model.asset.generator = "zqhost export";
  tinygltf::Animation animation;
  animation.name = "Scene";
  // One time accessor serves the samplers of the whole animation, so every value list given to
  // animate must cover exactly these frames.
  const int times = b.floats(asFloats(frames.times), 1, true, 0);
  // Adds a sampler and the channel that ties it to a node's property. Weights go in as scalars,
  // all the targets of a frame together: 10 frames of 3 targets make 30 values.
  auto animate = [&](int node, const char *path, const std::vector<float> &values, int components) {
    tinygltf::AnimationSampler sampler;
    sampler.input = times;
    sampler.output = b.floats(values, components, false, 0);
    sampler.interpolation = "LINEAR";
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    channel.sampler = static_cast<int>(animation.samplers.size() - 1);
    channel.target_node = node;
    channel.target_path = path;
    animation.channels.push_back(channel);
  };

  tinygltf::Scene gltfScene;
  // Maps an item to its object, with -1 for items that have no mesh, such as cameras and lights.
  std::vector<int> objectOfItem(doc.items.size(), -1);
  for (std::size_t o = 0; o < objects; ++o) objectOfItem[scene.objectItem(o)] = static_cast<int>(o);
  for (std::size_t i = 0; i < doc.items.size(); ++i) {
    const ItemDoc &item = doc.items[i];
    const int node = static_cast<int>(model.nodes.size());
    model.nodes.emplace_back();
    model.nodes[node].name = item.name;
    // Each node is a root of the scene and no parent links are written, so a pose has to stand on
    // its own.
    gltfScene.nodes.push_back(node);
    std::vector<float> translation, rotation, scale;
    for (const auto &poses : frames.poses) {
      const auto &p = poses[i];
      translation.insert(translation.end(), p.position.begin(), p.position.end());
      Quat q;
      // A camera is aimed anew at every frame, from its moving position to its target. A light
      // keeps the direction the document gives it, and the other items turn by their pose's
      // angles.
      if (item.kind == ItemKind::Camera)
        q = facing(sub(item.target, p.position));
      else if (item.kind == ItemKind::Light)
        q = facing(item.direction);
      else
        q = fromHpb(p.rotation);
      rotation.insert(rotation.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                       static_cast<float>(q.w)});
      scale.insert(scale.end(), p.scale.begin(), p.scale.end());
    }
    auto &n = model.nodes[node];
    // The static pose is that of the first exported frame, which is what a viewer shows when it
    // plays no animation.
    n.translation = {translation[0], translation[1], translation[2]};
    n.rotation = {rotation[0], rotation[1], rotation[2], rotation[3]};
    animate(node, "translation", translation, 3);
    animate(node, "rotation", rotation, 4);
    // Cameras and lights get no scale, though it was gathered for them above.
    if (item.kind == ItemKind::Object || item.kind == ItemKind::Null) {
      n.scale = {scale[0], scale[1], scale[2]};
      animate(node, "scale", scale, 3);
    }
    if (item.kind == ItemKind::Camera) {
      tinygltf::Camera camera;
      camera.name = item.name;
      camera.type = "perspective";
      // glTF wants the vertical angle in radians, so 45 degrees become 0.785; the clamp keeps the
      // projection from degenerating near 0 and 180.
      camera.perspective.yfov = std::clamp(item.fieldOfView, 1.0, 170.0) * kDegrees;
      camera.perspective.aspectRatio = static_cast<double>(doc.width) / std::max(1, doc.height);
      camera.perspective.znear = 0.01;
      model.cameras.push_back(camera);
      model.nodes[node].camera = static_cast<int>(model.cameras.size() - 1);
    }
    if (item.kind == ItemKind::Light) {
      tinygltf::Light light;
      light.name = item.name;
      light.type = "directional";
      light.color = {1, 1, 1};
      // Taken from the first frame alone: glTF's core animation reaches translation, rotation,
      // scale and weights, not a light's intensity.
      light.intensity = frames.poses.front()[i].intensity;
      model.lights.push_back(light);
      tinygltf::Value::Object ext{{"light", tinygltf::Value(static_cast<int>(model.lights.size() - 1))}};
      model.nodes[node].extensions["KHR_lights_punctual"] = tinygltf::Value(ext);
    }
    if (objectOfItem[i] < 0) continue;

    // The object's mesh, and its morph targets.
    const auto o = static_cast<std::size_t>(objectOfItem[i]);
    const MeshData &mesh = meshes[o];
    const Vertices v = verticesOf(scene.polygons(o), scene.surface(o), mesh.points.size());
    tinygltf::Primitive prim;
    std::vector<float> positions;
    for (const auto p : v.point) positions.insert(positions.end(), mesh.points[p].begin(), mesh.points[p].end());
    prim.attributes["POSITION"] = b.floats(positions, 3, true);
    if (!v.uv.empty()) prim.attributes["TEXCOORD_0"] = b.floats(v.uv, 2, false);
    if (!v.normal.empty()) prim.attributes["NORMAL"] = b.floats(v.normal, 3, false);
    // A mesh whose polygons give no triangle is drawn as bare points, without an index list.
    if (!v.triangles.empty()) {
      prim.indices = b.indices(v.triangles);
      prim.mode = TINYGLTF_MODE_TRIANGLES;
    } else {
      prim.mode = TINYGLTF_MODE_POINTS;
    }
    std::vector<std::string> targetNames;
    std::vector<float> weights;  // per frame, per target
    // Adds one morph target. offsetOf is asked per mesh point, not per vertex, and the lookup
    // through v.point spreads its answer over the split corners.
    auto addTarget = [&](const std::string &name, auto offsetOf) {
      std::vector<float> offsets;
      for (const auto p : v.point) {
        const V3 d = offsetOf(p);
        offsets.insert(offsets.end(), d.begin(), d.end());
      }
      prim.targets.push_back({{"POSITION", b.floats(offsets, 3, true)}});
      targetNames.push_back(name);
    };
    bool bake = displaced[o] && !mixed[o];
    std::vector<Morph> morphs;
    if (mixed[o]) {
      morphs = mixerMorphs(mesh, item.name, scene.channelNames());
      // A mixer is trusted to its maps only if they reproduce the run's points at every frame; the
      // loop ends at the first frame where they do not.
      for (std::size_t f = 0; f < frames.times.size() && !bake; ++f)
        bake = !morphsGive(mesh, morphs, frames.channels[f], frames.points[o][f]);
      // This refusal can come only now, because it depends on the evaluated points.
      if (bake && !settings.bake)
        throw HostError(item.name +
                        ": its mixer's points are not its morph maps at the weights of their envelopes: "
                        "they can only be exported baked (leave out --no-bake)");
    }
    if (bake) {
      for (std::size_t f = 0; f < frames.times.size(); ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame.%04lld",
                      static_cast<long long>(settings.first + static_cast<std::int64_t>(f)));
        // Targets are added to the base positions, so each one stores the difference from the
        // base, not the displaced point.
        addTarget(name, [&](std::uint32_t p) { return sub(frames.points[o][f][p], mesh.points[p]); });
      }
      // Each frame gives its own target the weight 1 and the others 0: three frames make 1 0 0, 0
      // 1 0, 0 0 1. Between two frames, linear interpolation fades one target into the next. The
      // table grows with the square of the frame count.
      for (std::size_t f = 0; f < frames.times.size(); ++f)
        for (std::size_t t = 0; t < frames.times.size(); ++t) weights.push_back(f == t ? 1.0f : 0.0f);
      report.baked.push_back(item.name);
    } else if (mixed[o]) {
      for (const Morph &m : morphs) {
        const VertexMapData &map = mesh.maps[m.map];
        // A point the map does not cover gets a zero offset, matching morphsGive, which skips it.
        addTarget(m.name, [&](std::uint32_t p) {
          const std::size_t at = p * static_cast<std::size_t>(map.dimension);
          return map.has[p] ? V3{map.values[at], map.values[at + 1], map.values[at + 2]} : V3{0, 0, 0};
        });
      }
      // Frame by frame, and within a frame in the order the targets were added, as glTF lays out
      // animated weights.
      for (const auto &channels : frames.channels)
        for (const Morph &m : morphs) weights.push_back(static_cast<float>(weightOf(m, channels)));
    }
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = item.name;
    gltfMesh.primitives.push_back(std::move(prim));
    // A mixer on a mesh without usable maps has no targets, so it gets neither names nor a weights
    // channel.
    if (!targetNames.empty()) {
      tinygltf::Value::Array names;
      for (const auto &t : targetNames) names.emplace_back(t);
      // glTF has no field for target names; extras.targetNames is the convention that common
      // importers read.
      gltfMesh.extras = tinygltf::Value(tinygltf::Value::Object{{"targetNames", tinygltf::Value(names)}});
      // The first row of the table, so the resting mesh agrees with the first frame's pose.
      gltfMesh.weights.assign(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(targetNames.size()));
      animate(node, "weights", weights, 1);
      report.morphTargets += targetNames.size();
    }
    model.meshes.push_back(std::move(gltfMesh));
    model.nodes[node].mesh = static_cast<int>(model.meshes.size() - 1);
  }
  model.scenes.push_back(gltfScene);
  model.defaultScene = 0;
  // glTF requires an animation to have at least one channel, so a scene without items gets none.
  if (!animation.channels.empty()) model.animations.push_back(std::move(animation));
  model.buffers[0].data.resize((model.buffers[0].data.size() + 3) / 4 * 4);
  report.nodes = model.nodes.size();
  report.meshes = model.meshes.size();

  // The whole file is made in memory first, so a failure in the writer never touches the target.
  // The text form is indented, the binary form is not.
  std::ostringstream bytes;
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&model, bytes, !settings.binary, settings.binary))
    throw HostError(file.string() + ": the glTF could not be written");
  writeFileAtomically(file, bytes.str());
  return report;
}

}  // namespace zq
