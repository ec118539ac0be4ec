// zqhost export as a user meets it: the file read back with tinygltf, every frame's
// points evaluated as glTF defines them (the base plus each morph target at the weights
// the animation gives at that frame's time) and compared corner by corner with the OBJ
// that zqhost run writes of the same frame, with the texture coordinates and normals;
// an item's motion as its node's animation; a displacement that is not a mixer baked, or
// refused with --no-bake.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NOEXCEPTION
#include <tiny_gltf.h>

#include "command_line.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

using Outcome = zq::test::CommandResult;
using V3 = std::array<double, 3>;

// Gives back the output with the exit code, so that a failing check can show what the command
// said.
Outcome zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args); }
std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }

// An OBJ as zqhost run writes it: points, texture coordinates, normals, and each face's
// corners as (point, texture coordinate, normal), 0-based, -1 for none.
struct Obj {
  std::vector<V3> points;
  // u and v as the OBJ counts them, v from the bottom; the comparison with glTF turns v over.
  std::vector<std::array<double, 2>> texcoords;
  std::vector<V3> normals;
  std::vector<std::vector<std::array<int, 3>>> faces;
};

// Lines with another tag, or an empty line, whose tag stays empty, are passed over, so the lists
// hold what was read in file order and a face's numbers index straight into them.
Obj readObj(const fs::path &file) {
  Obj obj;
  std::istringstream in(zq::test::readFile(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "v") {
      V3 p{};
      words >> p[0] >> p[1] >> p[2];
      obj.points.push_back(p);
    } else if (tag == "vt") {
      std::array<double, 2> t{};
      words >> t[0] >> t[1];
      obj.texcoords.push_back(t);
    } else if (tag == "vn") {
      V3 n{};
      words >> n[0] >> n[1] >> n[2];
      obj.normals.push_back(n);
    } else if (tag == "f") {
      std::vector<std::array<int, 3>> face;
      for (std::string corner; words >> corner;) {
        // A part the corner leaves out keeps this -1, which the comparison takes as nothing to
        // check.
        std::array<int, 3> c{-1, -1, -1};
        std::size_t at = 0;
        // Cuts the corner at its slashes, the end of the text standing in for a missing one.
        // "12//7" gives 11 from "12", an empty middle part that stays -1, then 6 from "7"; "5"
        // gives 4, and the next start, 2, is past the length 1, which ends the loop.
        for (int k = 0; k < 3 && at <= corner.size(); ++k) {
          const std::size_t slash = std::min(corner.find('/', at), corner.size());
          if (slash > at) c[k] = std::stoi(corner.substr(at, slash - at)) - 1;
          at = slash + 1;
        }
        face.push_back(c);
      }
      obj.faces.push_back(face);
    }
  }
  return obj;
}

// An accessor's values as doubles, component after component.
std::vector<double> values(const tinygltf::Model &m, int index) {
  // tinygltf marks an absent accessor or view with -1, which the cast turns into a huge index, so
  // at() throws instead of reading out of range.
  const tinygltf::Accessor &a = m.accessors.at(static_cast<std::size_t>(index));
  const tinygltf::BufferView &v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
  const auto &data = m.buffers.at(static_cast<std::size_t>(v.buffer)).data;
  const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  // A byteStride of 0 means the elements are tightly packed: three floats then lie 12 bytes from
  // the next three. An interleaved view gives its own stride.
  const std::size_t stride = v.byteStride ? v.byteStride : static_cast<std::size_t>(components * size);
  std::vector<double> out;
  for (std::size_t i = 0; i < a.count; ++i)
    for (int k = 0; k < components; ++k) {
      const unsigned char *at =
          data.data() + v.byteOffset + a.byteOffset + i * stride + static_cast<std::size_t>(k * size);
      // Anything that is not a float is read as a 32-bit unsigned integer, so callers must pass
      // accessors of one of these two types; narrower indices would need a branch of their own.
      if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        float f;
        // Copied byte by byte because the address need not be aligned for a float.
        std::memcpy(&f, at, 4);
        out.push_back(f);
      } else {
        std::uint32_t u;
        std::memcpy(&u, at, 4);
        out.push_back(u);
      }
    }
  return out;
}

// A LINEAR sampler's value at time t: `width` numbers, between the keys around t.
std::vector<double> sample(const tinygltf::Model &m, const tinygltf::AnimationSampler &s, double t, std::size_t width) {
  // The sampler needs at least one key, and `width` output numbers for each. With keys at 0 and
  // 0.5, width 2 and outputs 0, 0, 1, 4, the time 0.125 gives u = 0.25 and the values 0.25 and 1.
  const auto in = values(m, s.input), out = values(m, s.output);
  std::size_t k = 0;
  while (k + 1 < in.size() && in[k + 1] <= t) ++k;
  std::vector<double> v(out.begin() + static_cast<std::ptrdiff_t>(k * width),
                        out.begin() + static_cast<std::ptrdiff_t>((k + 1) * width));
  // Outside the keys the value is held: before the first, k is 0 and t is not past it; after the
  // last, there is no next key to blend with.
  if (k + 1 < in.size() && t > in[k]) {
    const double u = (t - in[k]) / (in[k + 1] - in[k]);
    for (std::size_t i = 0; i < width; ++i) v[i] += u * (out[(k + 1) * width + i] - v[i]);
  }
  return v;
}

// The animation's sampler for a node's path, or null.
const tinygltf::AnimationSampler *samplerOf(const tinygltf::Model &m, int node, const std::string &path) {
  // A channel's sampler number counts within its own animation, so it is looked up in the
  // animation where the channel was found. The pointer reaches into the model, which must outlive
  // it.
  for (const auto &a : m.animations)
    for (const auto &c : a.channels)
      if (c.target_node == node && c.target_path == path) return &a.samplers.at(static_cast<std::size_t>(c.sampler));
  return nullptr;
}

tinygltf::Model load(const fs::path &file) {
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  std::string error, warning;
  const bool ok = file.extension() == ".glb" ? loader.LoadBinaryFromFile(&model, &error, &warning, file.string())
                                             : loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // has one to give. After a failed load the test goes on with whatever the model holds.
  EXPECT_TRUE(ok) << error;
  return model;
}

// A plug-in folder of the build's modules and the test's displacement that is not a mixer.
fs::path pluginsWithWave(const zq::test::TempFolder &dir) {
  // Call it once per temporary folder: copy_file throws when the target already exists.
  const fs::path plugins = dir / "plugins";
  fs::create_directories(plugins);
  for (const auto &e : fs::directory_iterator(ZQ_TEST_PLUGIN_DIR))
    fs::copy_file(e.path(), plugins / e.path().filename());
  fs::copy_file(ZQ_WAVE_PLUGIN, plugins / "wave.so");
  return plugins;
}

// Twelve points in three rows of four, rising along x from z 0 to 0.3, and six polygons. Despite
// the name each polygon has four corners, so the comparison has to split them into triangles.
nlohmann::json triangleGrid() {
  nlohmann::json points = nlohmann::json::array(), polygons = nlohmann::json::array();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) points.push_back({x * 0.5 - 0.75, y * 0.5 - 0.5, 0.1 * x});
  // Goes round the cell's corners in order, not row by row: the first cell is 0, 1, 5, 4 and the
  // last 6, 7, 11, 10.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) polygons.push_back({y * 4 + x, y * 4 + x + 1, y * 4 + x + 5, y * 4 + x + 4});
  return {{"points", points}, {"polygons", polygons}};
}

struct ExportCase {
  // Also becomes the test's name in gtest, which takes letters, digits and underscores there and
  // wants each name once.
  const char *name;
  std::string frames;  // for both commands
  // The extension picks the loader used to read the export back: binary for .glb, JSON text
  // otherwise.
  std::string file;    // the export's file name
  bool baked;          // expected: the object's points baked
  bool moves;          // expected: the object's node is moved from where the scene puts it
  // Called once by the test, with its temporary folder, before either command runs.
  std::function<fs::path(const zq::test::TempFolder &)> scene;  // writes the scene, gives its path
};

// gtest finds this by its name and argument type and uses it to show the parameter; without it a
// failure would print the struct's raw bytes.
void PrintTo(const ExportCase &c, std::ostream *os) { *os << c.name; }

fs::path writeScene(const zq::test::TempFolder &dir, const nlohmann::json &scene) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // command in another process opens the file.
  std::ofstream(dir / "scene.json") << scene.dump();
  return dir / "scene.json";
}

// Used where it lies instead of being written to the test's folder; the parameter is there to fit
// ExportCase::scene.
fs::path demoScene(const zq::test::TempFolder &) { return fs::path(ZQ_DEMO_DIR) / "demo.json"; }

// tile.obj (corners with their own texture coordinates and normals) with its morph
// Lift.Up keyed from 0 to 1 over the frames.
fs::path tileScene(const zq::test::TempFolder &dir) {
  // The scene names these files without a folder, so they are put beside it.
  for (const char *name : {"tile.obj", "Lift.Up.obj"}) fs::copy_file(fs::path(ZQ_CLI_FIXTURES) / name, dir / name);
  // At 24 frames per second frame 6 falls at 0.25 s, the second key, so the weight runs from 0 to
  // 1 over just these frames. The envelope is called Lift/Up where the map is Lift.Up.
  return writeScene(dir, {{"fps", 24},
                          {"frames", {0, 6}},
                          {"items",
                           {{{"name", "Tile"},
                             {"type", "object"},
                             {"rotation", {30, 10, 0}},
                             {"scale", {1, 2, 1}},
                             {"mesh", {{"obj", "tile.obj"}, {"targets", {"Lift.Up.obj"}}}},
                             {"plugins",
                              {{{"class", "DisplacementHandler"},
                                {"server", "ZQ_MorphMixer"},
                                {"envelopes", {{"Lift/Up", {{0, 0}, {0.25, 1}}}}}}}}}}}});
}

// card.gltf: texture coordinates and normals per point.
fs::path cardScene(const zq::test::TempFolder &dir) {
  fs::copy_file(fs::path(ZQ_CLI_FIXTURES) / "card.gltf", dir / "card.gltf");
  // No fps is given, so the test falls back on 30 when it works out the frames' times.
  return writeScene(dir, {{"frames", {0, 2}},
                          {"items", {{{"name", "Card"}, {"type", "object"}, {"mesh", {{"gltf", "card.gltf"}}}}}}});
}

fs::path waveScene(const zq::test::TempFolder &dir) {
  return writeScene(dir, {{"frames", {0, 5}},
                          {"items",
                           {{{"name", "Sheet"},
                             {"type", "object"},
                             {"mesh", triangleGrid()},
                             {"plugins", {{{"class", "DisplacementHandler"}, {"server", "ZQ_WaveFixture"}}}}}}}});
}

// PatternRig's motion moves the item: its node's animation, not its points.
fs::path motionScene(const zq::test::TempFolder &dir) {
  // TheCameraAndTheLightAreTheScenes finds the camera and the light as nodes 1 and 2, so the order
  // of the items matters, as does their having no angle or picture size of their own.
  nlohmann::json scene = nlohmann::json::parse(R"({
    "frames": [0, 5],
    "items": [
      {"name": "Drift", "type": "object", "position": [0.3, 0.2, 0.1],
       "plugins": [{"class": "ItemMotionHandler", "server": "ZQ_TextureMotion",
                    "data": [{"float": [0.5, 0.0]}, {"int": [1]}],
                    "texture": {"layers": [{"kind": "ripples", "size": [1, 1, 1], "speed": 2.0}]}}]},
      {"name": "Camera", "type": "camera", "position": [0, 0, 4]},
      {"name": "Key", "type": "light"}
    ]})");
  // The grid goes into the first item, which must stay the object.
  scene["items"][0]["mesh"] = triangleGrid();
  return writeScene(dir, scene);
}

// The parameterized tests are registered as Cli/Export; the plain tests below, named Export too,
// form a suite of their own and do not use this class.
class Export : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Export, EveryFramesPointsAreTheRunsObjs) {
  const ExportCase &c = GetParam();
  zq::test::TempFolder dir("zq-export-");
  const fs::path scene = c.scene(dir);
  // Both commands get the same folder, so they run the same modules.
  const std::string plugins = " --plugins " + quoted(pluginsWithWave(dir));
  const Outcome exported =
      zqhost("export " + quoted(scene) + " " + quoted(dir / c.file) + " --frames " + c.frames + plugins);
  ASSERT_EQ(exported.exit, 0) << exported.output;
  // The word in the command's output is the sign of baking, so an item or file name holding
  // "baked" could mislead this check if the output repeats it.
  EXPECT_EQ(exported.output.find("baked") != std::string::npos, c.baked) << exported.output;
  const Outcome run = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out") + " --write objects --frames " +
                             c.frames + plugins);
  ASSERT_EQ(run.exit, 0) << run.output;

  const tinygltf::Model m = load(dir / c.file);
  // stoi stops at the dash, so "0-6" gives 0 here and 6 from the text after the dash.
  const int first = std::stoi(c.frames), last = std::stoi(c.frames.substr(c.frames.find('-') + 1));
  const double fps = nlohmann::json::parse(zq::test::readFile(scene)).value("fps", 30.0);
  int meshes = 0;
  for (std::size_t n = 0; n < m.nodes.size(); ++n) {
    const tinygltf::Node &node = m.nodes[n];
    // Nodes without a mesh, such as the camera's and the light's, hold -1 here.
    if (node.mesh < 0) continue;
    ++meshes;
    const tinygltf::Primitive &prim = m.meshes.at(static_cast<std::size_t>(node.mesh)).primitives.at(0);
    const auto base = values(m, prim.attributes.at("POSITION"));
    const auto indices = values(m, prim.indices);
    std::vector<std::vector<double>> targets;
    for (const auto &t : prim.targets) targets.push_back(values(m, t.at("POSITION")));
    const auto *weights = samplerOf(m, static_cast<int>(n), "weights");
    EXPECT_EQ(weights != nullptr, !targets.empty());
    if (c.baked) {
      // Baking gives each frame a target of its own: frames 0-5 make six.
      EXPECT_EQ(targets.size(), static_cast<std::size_t>(last - first + 1));
    }
    for (int f = first; f <= last; ++f) {
      char file[64];
      // Relies on the node bearing the item's name, which names the OBJ as well: Drift at frame 3
      // is Drift.0003.obj.
      std::snprintf(file, sizeof file, "%s.%04d.obj", node.name.c_str(), f);
      const Obj obj = readObj(dir / "out" / "objects" / file);
      ASSERT_FALSE(obj.points.empty()) << file;
      // glTF keeps key times as floats, so the time is rounded the same way. Frame 3 at 30 frames
      // per second is 0.1, a little below the float nearest to it; left as a double it would fall
      // just before its key and be blended with the one before.
      const auto w = weights ? sample(m, *weights, static_cast<float>(f / fps), targets.size()) : std::vector<double>{};
      // The OBJ's faces, fanned into triangles, are the glTF's triangles corner by corner.
      std::size_t corner = 0;
      // A quad 0, 1, 5, 4 is taken as 0, 1, 5 and then 0, 5, 4, so the export must split faces
      // from the first corner and keep their order.
      for (const auto &face : obj.faces)
        for (std::size_t i = 1; i + 1 < face.size(); ++i)
          for (const std::size_t k : {std::size_t{0}, i, i + 1}) {
            // Stops before reading past the end when the export has too few triangles; the check
            // after the loops catches too many.
            ASSERT_LT(corner, indices.size());
            const auto vertex = static_cast<std::size_t>(indices[corner++]);
            for (int a = 0; a < 3; ++a) {
              // The node's rotation, scale and translation are left out on purpose: the OBJ is
              // expected to hold points in the item's own space.
              double p = base[vertex * 3 + static_cast<std::size_t>(a)];
              for (std::size_t t = 0; t < targets.size(); ++t)
                p += w[t] * targets[t][vertex * 3 + static_cast<std::size_t>(a)];
              EXPECT_NEAR(p, obj.points.at(static_cast<std::size_t>(face[k][0]))[static_cast<std::size_t>(a)], 1e-6)
                  << file << " corner " << corner << " axis " << a;
            }
            // The export has one set of texture coordinates and base normals for the whole
            // animation, so these are compared with the first frame's OBJ alone.
            if (f != first) continue;
            if (face[k][1] >= 0) {
              // Fetched only for a corner that has texture coordinates, since at() throws when the
              // mesh has no such attribute.
              const auto uv = values(m, prim.attributes.at("TEXCOORD_0"));
              const auto &vt = obj.texcoords.at(static_cast<std::size_t>(face[k][1]));
              EXPECT_NEAR(uv[vertex * 2], vt[0], 1e-7);
              EXPECT_NEAR(1 - uv[vertex * 2 + 1], vt[1], 1e-7) << "glTF counts v from the top";
            }
            if (face[k][2] >= 0) {
              const auto normal = values(m, prim.attributes.at("NORMAL"));
              for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(normal[vertex * 3 + static_cast<std::size_t>(a)],
                            obj.normals.at(static_cast<std::size_t>(face[k][2]))[static_cast<std::size_t>(a)], 1e-7);
            }
          }
      EXPECT_EQ(corner, indices.size()) << file;
    }
    // The node stands where the scene puts it, unless a motion handler moves it.
    V3 placed{0, 0, 0};
    // Items are matched by name, so names must be unique within a scene; one without a position is
    // expected at the origin.
    const auto sceneJson = nlohmann::json::parse(zq::test::readFile(scene));
    for (const auto &item : sceneJson["items"])
      if (item["name"] == node.name && item.contains("position")) placed = item["position"].get<V3>();
    const auto *translation = samplerOf(m, static_cast<int>(n), "translation");
    // An object that stands still must have a translation animation too, with the same value
    // throughout.
    ASSERT_NE(translation, nullptr);
    bool moved = false;
    for (int f = first; f <= last; ++f) {
      const auto at = sample(m, *translation, static_cast<float>(f / fps), 3);
      for (int a = 0; a < 3; ++a)
        moved |= std::abs(at[static_cast<std::size_t>(a)] - placed[static_cast<std::size_t>(a)]) > 1e-6;
    }
    // One frame off the scene's position on one axis is enough to count as moved. The expectation
    // holds for each object in the scene alike.
    EXPECT_EQ(moved, c.moves) << node.name;
  }
  // Without a mesh node the loop above would check nothing and the test would pass.
  EXPECT_GE(meshes, 1);
}

// The tile is exported both ways because .glb and .gltf are read back by different loaders; its
// corners carry their own coordinates and normals, while the card's belong to the points.
INSTANTIATE_TEST_SUITE_P(Cli, Export,
                         ::testing::Values(ExportCase{"demo", "0-6", "demo.glb", false, false, demoScene},
                                           ExportCase{"objCorners", "0-6", "tile.glb", false, false, tileScene},
                                           ExportCase{"objCornersAsGltf", "0-6", "tile.gltf", false, false, tileScene},
                                           ExportCase{"gltfPerPoint", "0-2", "card.glb", false, false, cardScene},
                                           ExportCase{"bakedWave", "0-5", "wave.glb", true, false, waveScene},
                                           ExportCase{"motion", "0-5", "motion.glb", false, true, motionScene}),
                         [](const auto &info) { return std::string(info.param.name); });

// The tile's mixer: one target per MORF map, named as the map, its weight the envelope's
// value (0 to 1 over a quarter second), a key at every frame; the turn and the scale are
// the node's own.
TEST(Export, AMixersMapsAreNamedTargetsWithAWeightAtEveryFrame) {
  zq::test::TempFolder dir("zq-export-");
  // No --frames is given, so the scene's own frames 0 to 6 account for the seven keys expected
  // below.
  const Outcome exported = zqhost("export " + quoted(tileScene(dir)) + " " + quoted(dir / "t.glb"));
  ASSERT_EQ(exported.exit, 0) << exported.output;
  const tinygltf::Model m = load(dir / "t.glb");
  ASSERT_EQ(m.nodes.size(), 1u);
  const auto &mesh = m.meshes.at(0);
  ASSERT_TRUE(mesh.extras.Has("targetNames"));
  EXPECT_EQ(mesh.extras.Get("targetNames").Get(0).Get<std::string>(), "Lift.Up");
  const auto *weights = samplerOf(m, 0, "weights");
  ASSERT_NE(weights, nullptr);
  EXPECT_EQ(weights->interpolation, "LINEAR");
  EXPECT_EQ(values(m, weights->input).size(), 7u);
  const auto w = values(m, weights->output);
  ASSERT_EQ(w.size(), 7u);
  // One target means one number per key. Frame 3 is at 0.125 s, half of the quarter second, so its
  // weight is 0.5; frame 6 reaches 1.
  for (int f = 0; f <= 6; ++f) EXPECT_NEAR(w[static_cast<std::size_t>(f)], std::min(1.0, f / 24.0 / 0.25), 1e-6) << f;
  const auto q = values(m, samplerOf(m, 0, "rotation")->output);
  // heading 30 about Y after pitch 10 about X
  const double h = 15 * M_PI / 180, p = 5 * M_PI / 180;
  // Quaternions are stored x, y, z, w and use half angles, hence 15 and 5 degrees. Turning about Y
  // after X makes z negative; the four come to about 0.084, 0.258, -0.023 and 0.962. This looks at
  // the first key.
  EXPECT_NEAR(q[0], std::cos(h) * std::sin(p), 1e-6);
  EXPECT_NEAR(q[1], std::sin(h) * std::cos(p), 1e-6);
  EXPECT_NEAR(q[2], -std::sin(h) * std::sin(p), 1e-6);
  EXPECT_NEAR(q[3], std::cos(h) * std::cos(p), 1e-6);
  EXPECT_EQ(values(m, samplerOf(m, 0, "scale")->output)[1], 2.0);
}

TEST(Export, TheCameraAndTheLightAreTheScenes) {
  zq::test::TempFolder dir("zq-export-");
  const Outcome exported = zqhost("export " + quoted(motionScene(dir)) + " " + quoted(dir / "m.glb"));
  ASSERT_EQ(exported.exit, 0) << exported.output;
  const tinygltf::Model m = load(dir / "m.glb");
  ASSERT_EQ(m.cameras.size(), 1u);
  // The scene gives neither an angle nor a picture size, so 40 degrees and 320 by 240 are the
  // defaults the export must fall back on.
  EXPECT_NEAR(m.cameras[0].perspective.yfov, 40 * M_PI / 180, 1e-9);
  EXPECT_NEAR(m.cameras[0].perspective.aspectRatio, 320.0 / 240.0, 1e-9);
  ASSERT_EQ(m.lights.size(), 1u);
  EXPECT_EQ(m.lights[0].type, "directional");
  // Nodes follow the order of the scene's items: Drift is 0, Camera 1 and Key 2.
  EXPECT_EQ(m.nodes.at(1).camera, 0);
  // The camera at (0, 0, 4) looks at the origin: along its -Z, as it stands.
  EXPECT_NEAR(m.nodes.at(1).rotation[3], 1.0, 1e-6);
  EXPECT_EQ(m.nodes.at(1).translation, (std::vector<double>{0, 0, 4}));
  EXPECT_TRUE(m.nodes.at(2).extensions.count("KHR_lights_punctual"));
}

struct Refusal {
  const char *name;
  std::string args;
  // In the cases below, 1 is for a scene that cannot be exported as asked and 2 for a command line
  // that is wrong.
  int exit;
  // Looked for anywhere in the output, so a part of the message is enough.
  std::string message;
};

class ExportRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(ExportRefused, WithAMessageAndNoFile) {
  const Refusal &c = GetParam();
  zq::test::TempFolder dir("zq-export-");
  // The bakedWave case exports this same scene successfully, so a refusal here comes from the
  // arguments or the file name.
  const fs::path scene = waveScene(dir);
  // The wrong extension lies in the output path and not in args, so it is chosen by the case's
  // name: renaming that case means changing this line. The std::string makes this compare text and
  // not pointers.
  const fs::path out = dir / (c.name == std::string("badExtension") ? "sheet.obj" : "sheet.glb");
  const Outcome o = zqhost("export " + quoted(scene) + " " + quoted(out) + " --plugins " +
                           quoted(pluginsWithWave(dir)) + " " + c.args);
  EXPECT_EQ(o.exit, c.exit) << o.output;
  EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  // A refused export must leave nothing at the path, not even a partial file.
  EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ExportRefused,
    ::testing::Values(Refusal{"noBake", "--no-bake", 1,
                              "zqhost export: Sheet: displaced by ZQ_WaveFixture, which is not a mixer: its points can "
                              "only be exported baked (leave out --no-bake)"},
                      Refusal{"badExtension", "", 2, "expected a file name ending in .glb or .gltf"},
                      Refusal{"badFrames", "--frames 5-2", 2, "zqhost export: --frames 5-2:"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
