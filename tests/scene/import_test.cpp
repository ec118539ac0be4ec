// Meshes from OBJ and glTF files: points, polygons, and morph targets as MORF maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "glb_file.hpp"
#include "module_fixture.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/mesh_data.hpp"

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement, before an
// importer opens the path. An existing file is truncated, which lets one test rewrite the same
// name, as the strip and fan cases do.
void write(const std::filesystem::path &p, const std::string &text) { std::ofstream(p) << text; }

// Each corner is written point//normal with the texture coordinate left out. OBJ counts from 1, so
// corners 1 to 4 are expected as points 0 to 3. Tests that use this as the base need targets of
// four points to match it.
const char *kQuad =
    "# a unit quad\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vn 0 0 1\n"
    "f 1//1 2//1 3//1 4//1\n";

TEST(ObjImport, TargetsBecomeMorfMapsNamedByTheirFiles) {
  auto dir = zq::test::scratchDir("obj");
  write(dir / "face.obj", kQuad);
  // An OBJ target holds whole positions, not offsets: point 1 is at (1, -0.5, 0) against the
  // base's (1, 0, 0), so the offset expected is (0, -0.5, 0). It has no face line, so a target is
  // usable with points alone. Its name also contains a dot, and only the final extension may be
  // dropped from it.
  write(dir / "Mouth.Open.obj", "v 0 0 0\nv 1 -0.5 0\nv 1 1 0\nv 0 1 0\n");
  // This target's own triangle differs from the base's quad. The single polygon expected below
  // shows that faces come from the base file and a target adds none.
  write(dir / "Blink.obj", "v 0 0 0.25\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\n");

  zq::MeshData mesh = zq::importObj(dir / "face.obj", {dir / "Mouth.Open.obj", dir / "Blink.obj"});
  ASSERT_EQ(mesh.points.size(), 4u);
  ASSERT_EQ(mesh.polygons.size(), 1u);
  EXPECT_EQ(mesh.polygons, (zq::PolygonList{{0, 1, 2, 3}}));
  // The maps follow the order in which the targets were passed, and the indexing below relies on
  // that.
  ASSERT_EQ(mesh.maps.size(), 2u);

  const auto &open = mesh.maps[0];
  EXPECT_EQ(open.name, "Mouth.Open");
  // These are the ASCII codes of MORF, with the first letter in the highest byte.
  EXPECT_EQ(open.type, 0x4D4F5246u);
  EXPECT_EQ(open.has, (std::vector<std::uint8_t>{0, 1, 0, 0})) << "only moved points hold a value";
  // Values are three floats a point, indexed as point * 3 + axis, so 1 * 3 + 1 is the Y offset of
  // point 1.
  EXPECT_FLOAT_EQ(open.values[1 * 3 + 1], -0.5f);

  const auto &blink = mesh.maps[1];
  EXPECT_EQ(blink.name, "Blink");
  EXPECT_EQ(blink.has, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_FLOAT_EQ(blink.values[2], 0.25f);
}

// One malformed file and its refusal: `name` becomes the test's suffix, `where` is what follows
// the path in the error's place, and `expected` is a part of the message.
struct ObjError {
  const char *name;
  const char *text;
  const char *where;
  const char *expected;
};

class ObjErrors : public ::testing::TestWithParam<ObjError> {};

// The place is compared whole, path and line, while the message need only contain the expected
// words, so its wording can grow without breaking the cases. Only a SceneFormatError is caught;
// GoogleTest reports any other exception as a failure.
TEST_P(ObjErrors, NameTheFileAndLine) {
  auto dir = zq::test::scratchDir("obj-errors");
  write(dir / "bad.obj", GetParam().text);
  try {
    zq::importObj(dir / "bad.obj");
    FAIL() << "accepted";
  } catch (const zq::SceneFormatError &e) {
    EXPECT_EQ(e.where(), (dir / "bad.obj").string() + GetParam().where);
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

// Lines count from 1, and the line expected is that of the faulty statement: in indexOutOfRange
// three points come first, so the face naming point 4 fails at ":4". The "so far" messages count
// what was read before the face, not what the whole file holds. 1e39 is a valid double but above
// the largest float, about 3.4e38. GoogleTest needs the generated names to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Obj, ObjErrors,
    ::testing::Values(ObjError{"shortVertex", "v 1 2\n", ":1", "expected three coordinates"},
                      ObjError{"notANumber", "v 0 0 0\nv 1 x 0\n", ":2", "expected a number"},
                      ObjError{"nanCoordinate", "v nan 0 0\n", ":1", "expected a number"},
                      ObjError{"indexOutOfRange", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", ":4", "out of range"},
                      ObjError{"zeroIndex", "v 0 0 0\nf 0 1 1\n", ":2", "expected a point index"},
                      ObjError{"twoCornerFace", "v 0 0 0\nv 1 0 0\nf 1 2\n", ":3", "three or more points"},
                      ObjError{"halfAColour", "v 0 0 0 1 0\n", ":1", "a colour of three numbers"},
                      ObjError{"colourNotANumber", "v 0 0 0 1 red 0\n", ":1", "expected a number"},
                      ObjError{"colourBeyondAFloat", "v 0 0 0 1e39 0 0\n", ":1", "a number a float can hold"},
                      ObjError{"texcoordOutOfRange", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", ":5",
                               "texture coordinate index 2 out of range (1 texture coordinate so far)"},
                      ObjError{"normalOutOfRange", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n", ":4",
                               "normal index 1 out of range (0 normals so far)"},
                      ObjError{"texcoordNotAnIndex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/a 2/1 3/1\n", ":5",
                               "expected a texture coordinate index, found \"a\""},
                      ObjError{"shortNormal", "vn 0 1\n", ":1", "expected 3 numbers after vn"},
                      ObjError{"longTexcoord", "vt 0 1 0 1\n", ":1", "expected 1 to 3 numbers after vt"},
                      ObjError{"texcoordNotANumber", "vt 0 inf\n", ":1", "expected a number"}),
    [](const auto &info) { return std::string(info.param.name); });

// Points written with a colour give the mesh an RGB map; a weight after the coordinates
// is read past.
// Triangles are kept without a start each until a face of another size comes: the faces
// before it and after it keep their corners either way.
TEST(ObjImport, FacesOfEverySizeKeepTheirCorners) {
  auto dir = zq::test::scratchDir("obj-sizes");
  // The order matters: two triangles, then a quad, which is the first change of size, then a
  // triangle again, then a pentagon. Faces on both sides of the change are therefore checked.
  write(dir / "faces.obj",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\n"
        "f 1 2 3\nf 2 3 4\nf 1 2 3 4\nf 3 4 5\nf 1 2 3 4 5\n");
  const zq::MeshData mesh = zq::importObj(dir / "faces.obj");
  const std::vector<std::vector<std::uint32_t>> want = {{0, 1, 2}, {1, 2, 3}, {0, 1, 2, 3}, {2, 3, 4}, {0, 1, 2, 3, 4}};
  ASSERT_EQ(mesh.polygons.size(), want.size());
  std::vector<std::vector<std::uint32_t>> read;
  for (const auto poly : mesh.polygons) read.emplace_back(poly.begin(), poly.end());
  EXPECT_EQ(read, want);
  // The loop above read the polygons by iteration; this reads one by index, where a wrong start
  // after the mixed sizes would show.
  const auto last = mesh.polygons[4];
  EXPECT_EQ(std::vector<std::uint32_t>(last.begin(), last.end()), want[4]);
  // The corners of all faces lie in one list: 3 + 3 + 4 + 3 + 5 = 18.
  EXPECT_EQ(mesh.polygons.corners().size(), 18u);
}

TEST(ObjImport, PointColoursBecomeAnRgbMap) {
  auto dir = zq::test::scratchDir("obj-colours");
  // Six numbers give a point and its colour, while the fourth number alone on the second point is
  // a weight. That point must therefore have no colour, rather than one started from the 1.
  write(dir / "face.obj", "v 0 0 0 1 0.5 0\nv 1 0 0 1\nv 0 1 0 0 0 1\nf 1 2 3\n");
  const zq::MeshData mesh = zq::importObj(dir / "face.obj");
  ASSERT_EQ(mesh.points.size(), 3u);
  ASSERT_EQ(mesh.maps.size(), 1u);
  const auto &colours = mesh.maps[0];
  EXPECT_EQ(colours.type, zq::kRgbType);
  EXPECT_EQ(colours.name, "Colour");
  // A point without a colour keeps its place in the list: its flag is 0 and its three values are
  // zeros, so values stay indexed by point * 3.
  EXPECT_EQ(colours.has, (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(colours.values, (std::vector<float>{1, 0.5f, 0, 0, 0, 0, 0, 0, 1}));
}

// Texture coordinates and normals, and the ones each face corner names (negative indices
// count back from the last read), are the mesh's surface.
TEST(ObjImport, TextureCoordinatesAndNormalsAreTheSurface) {
  auto dir = zq::test::scratchDir("obj-surface");
  // When the second face is read there are 4 points, 3 texture coordinates and 1 normal, so
  // -3/-2/-1 means point 4 - 3 = 1, texture coordinate 3 - 2 = 1 and normal 1 - 1 = 0. The other
  // corners cover the partial forms: 4/3 has no normal, 1//1 no texture coordinate, and 2/ has
  // neither.
  write(dir / "face.obj",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0 0.5\nvt 1\nvn 0 0 1\n"
        "f 1 2 3\nf 1/1/1 -3/-2/-1 4/3\nf 1//1 2/ 3//1\n");
  const zq::MeshData mesh = zq::importObj(dir / "face.obj");
  constexpr auto none = zq::SurfaceData::kNone;
  // Components left out are filled with 0, so "vt 1" becomes {1, 0, 0}. The dimension expected is
  // 3 because one of the lines gave three numbers.
  EXPECT_EQ(mesh.surface.texcoords, (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0.5f}, {1, 0, 0}}));
  EXPECT_EQ(mesh.surface.texcoordDimension, 3);
  EXPECT_EQ(mesh.surface.normals, (std::vector<std::array<float, 3>>{{0, 0, 1}}));
  EXPECT_FALSE(mesh.surface.byPoint);
  // Both corner lists run parallel to the polygon corners, three faces of three making nine
  // entries. The first face names nothing and comes before any that does, yet it needs its three
  // `none` entries, or every later corner would be shifted.
  EXPECT_EQ(mesh.surface.cornerTexcoords, (std::vector<std::uint32_t>{none, none, none, 0, 1, 2, none, none, none}));
  EXPECT_EQ(mesh.surface.cornerNormals, (std::vector<std::uint32_t>{none, none, none, 0, 0, none, 0, none, 0}));
  EXPECT_EQ(mesh.polygons, (zq::PolygonList{{0, 1, 2}, {0, 1, 3}, {0, 1, 2}}));

  write(dir / "plain.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
  EXPECT_TRUE(zq::importObj(dir / "plain.obj").surface.empty());
  EXPECT_TRUE(zq::importObj(dir / "plain.obj").surface.cornerTexcoords.empty()) << "a mesh without them holds none";
}

TEST(ObjImport, ATargetWithOtherPointsIsRefused) {
  auto dir = zq::test::scratchDir("obj-target");
  write(dir / "face.obj", kQuad);
  // One point against the base's four: offsets are taken point by point, so the counts have to
  // agree.
  write(dir / "Smile.obj", "v 0 0 0\n");
  EXPECT_THROW(zq::importObj(dir / "face.obj", {dir / "Smile.obj"}), zq::SceneFormatError);
  // A file that is not there raises the same error type as a malformed one, so a caller needs one
  // handler for both.
  EXPECT_THROW(zq::importObj(dir / "none.obj"), zq::SceneFormatError);
}

// The triangle's buffer: points, two targets' offsets, indices.
std::string triangleBuffer() {
  // The layout is fixed by the buffer views that describe it: points at byte 0, the targets at 36
  // and 72, and the indices at 108, with 116 bytes in all. Reordering an append or changing a size
  // means changing those offsets too. The bytes are copied from memory as they are, and glTF data
  // is little-endian, so the host must be as well.
  const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // glTF targets already hold offsets, unlike the OBJ ones, which hold positions.
  const float open[] = {0, 0, 0, 0, -0.5f, 0, 0, 0, 0};
  const float smile[] = {0.25f, 0, 0, 0, 0, 0, 0, 0, 0.125f};
  const std::uint16_t idx[] = {0, 1, 2, 0};  // padded to four bytes
  std::string bytes;
  auto append = [&](const void *p, std::size_t n) { bytes.append(static_cast<const char *>(p), n); };
  append(pos, sizeof pos);
  append(open, sizeof open);
  append(smile, sizeof smile);
  append(idx, sizeof idx);
  return bytes;
}

std::string dataUri(const std::string &bytes) {
  static const char *b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  // Each three bytes form 24 bits, written as four characters of 6 bits. The 116 bytes of the
  // plain triangle make 38 full groups and two bytes over, so the text ends in one "="; a single
  // byte over would end in two.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte comes first because char may be signed: a byte of 0x80 or more
    // would otherwise extend its sign over the other bits of the group.
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    enc += b64[(v >> 18) & 63];
    enc += b64[(v >> 12) & 63];
    enc += i + 1 < bytes.size() ? b64[(v >> 6) & 63] : '=';
    enc += i + 2 < bytes.size() ? b64[v & 63] : '=';
  }
  return "data:application/octet-stream;base64," + enc;
}

// A glTF triangle with two morph targets, its buffer inline as a data URI.
std::string gltfWithTwoTargets() {
  const std::string bytes = triangleBuffer();
  const std::string enc = dataUri(bytes);
  // Each accessor reads one view: three points of three floats (component type 5126) take 36
  // bytes, and three unsigned shorts (5123) take 6, which leaves the padding outside the index
  // view. glTF requires min and max on the base positions. The targets' names are in the mesh's
  // extras, in the order of the targets. Tests below refer to these accessors and views by index,
  // so additions belong at the end.
  nlohmann::json g = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"byteLength", bytes.size()}, {"uri", enc}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}},
        {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 36}},
        {{"buffer", 0}, {"byteOffset", 72}, {"byteLength", 36}},
        {{"buffer", 0}, {"byteOffset", 108}, {"byteLength", 6}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", 3},
         {"type", "VEC3"},
         {"min", {0, 0, 0}},
         {"max", {1, 1, 0}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
        {{"bufferView", 3}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
      {"meshes",
       {{{"primitives",
          {{{"attributes", {{"POSITION", 0}}}, {"indices", 3}, {"targets", {{{"POSITION", 1}}, {{"POSITION", 2}}}}}}},
         {"extras", {{"targetNames", {"Mouth.Open", "Mouth.Smile"}}}}}}}};
  return g.dump();
}

TEST(GltfImport, MorphTargetsBecomeMorfMapsWithTheirNames) {
  auto dir = zq::test::scratchDir("gltf");
  write(dir / "tri.gltf", gltfWithTwoTargets());
  zq::MeshData mesh = zq::importGltf(dir / "tri.gltf");
  ASSERT_EQ(mesh.points.size(), 3u);
  ASSERT_EQ(mesh.polygons.size(), 1u);
  EXPECT_EQ(mesh.polygons, (zq::PolygonList{{0, 1, 2}}));
  ASSERT_EQ(mesh.maps.size(), 2u);
  EXPECT_EQ(mesh.maps[0].name, "Mouth.Open");
  // The target stores an explicit zero offset for points 0 and 2, yet only the point that really
  // moves is marked.
  EXPECT_EQ(mesh.maps[0].has, (std::vector<std::uint8_t>{0, 1, 0}));
  EXPECT_FLOAT_EQ(mesh.maps[0].values[4], -0.5f);
  EXPECT_EQ(mesh.maps[1].name, "Mouth.Smile");
  EXPECT_EQ(mesh.maps[1].has, (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_FLOAT_EQ(mesh.maps[1].values[0], 0.25f);
  EXPECT_FLOAT_EQ(mesh.maps[1].values[8], 0.125f);
}

// The same triangle as a binary glTF file: a JSON chunk (the buffer without a uri) and a
// BIN chunk holding the buffer, whose length field is `binLengthExtra` bytes too large.
std::string glbWithTwoTargets(std::uint32_t binLengthExtra = 0) {
  auto g = nlohmann::json::parse(gltfWithTwoTargets());
  // In a binary file, a first buffer without a uri stands for the BIN chunk. Leaving the uri in
  // would let the data be read from the JSON and the chunk go untested.
  g["buffers"][0].erase("uri");
  return zq::test::glbFile(g.dump(), triangleBuffer(), binLengthExtra);
}

TEST(GltfImport, BinaryFilesReadTheirBinChunk) {
  auto dir = zq::test::scratchDir("glb");
  write(dir / "tri.glb", glbWithTwoTargets());
  const zq::MeshData mesh = zq::importGltf(dir / "tri.glb");
  ASSERT_EQ(mesh.points.size(), 3u);
  ASSERT_EQ(mesh.maps.size(), 2u);
  EXPECT_EQ(mesh.maps[0].name, "Mouth.Open");
  EXPECT_FLOAT_EQ(mesh.maps[1].values[8], 0.125f);
}

// A BIN chunk claiming up to its header's 8 bytes more than the file holds (found by the
// glTF fuzzer: the loader alone read past the file's end), and other broken binary files.
TEST(GltfImport, BrokenBinaryFilesAreRefusedWithTheirName) {
  auto dir = zq::test::scratchDir("glb-bad");
  write(dir / "bin-past-end.glb", glbWithTwoTargets(8));
  write(dir / "bin-4-past-end.glb", glbWithTwoTargets(4));
  write(dir / "short.glb", "glTF");
  write(dir / "empty.glb", "");
  // A folder can exist under the name and still not be readable as a file, which is a different
  // failure from the missing one in the list.
  std::filesystem::create_directories(dir / "folder.glb");
  for (const char *name :
       {"bin-past-end.glb", "bin-4-past-end.glb", "short.glb", "empty.glb", "folder.glb", "missing.glb"}) {
    try {
      zq::importGltf(dir / name);
      // ADD_FAILURE records the failure and goes on, so one accepted file does not hide the
      // results of those after it; FAIL would leave the test.
      ADD_FAILURE() << name << " accepted";
    } catch (const zq::SceneFormatError &e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  // The loop checked only that the file is named; this checks that the refusal is for the chunk's
  // length. If the file were accepted, the loop has already failed the test.
  try {
    zq::importGltf(dir / "bin-past-end.glb");
  } catch (const zq::SceneFormatError &e) {
    EXPECT_NE(std::string(e.what()).find("BIN chunk claims"), std::string::npos) << e.what();
  }
}

TEST(GltfImport, BrokenFilesAreRefusedWithTheirName) {
  auto dir = zq::test::scratchDir("gltf-bad");
  write(dir / "text.gltf", "this is not json");
  auto g = nlohmann::json::parse(gltfWithTwoTargets());
  // A million elements of 12 bytes would need 12,000,000 bytes, and the view has 36.
  g["accessors"][1]["count"] = 1000000;  // claims more than its buffer holds
  write(dir / "overrun.gltf", g.dump());
  // Parsing afresh undoes the count changed above, so this file has a single fault.
  g = nlohmann::json::parse(gltfWithTwoTargets());
  g["buffers"][0]["uri"] = ".";  // a buffer that names the folder the file is in
  write(dir / "folder-buffer.gltf", g.dump());
  for (const char *name : {"text.gltf", "overrun.gltf", "missing.gltf", "folder-buffer.gltf"}) {
    try {
      zq::importGltf(dir / name);
      ADD_FAILURE() << name << " accepted";
    } catch (const zq::SceneFormatError &e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

// The triangle file as JSON, to be changed by a test: `view` appends bytes to its buffer
// as a new buffer view and gives its index; `text` gives the file.
struct EditedGltf {
  // The JSON and the bytes are kept apart while a test edits them. The buffer entry in `g` still
  // describes the original data until text() rewrites it, so views have to be added before text()
  // is called.
  nlohmann::json g = nlohmann::json::parse(gltfWithTwoTargets());
  std::string bytes = triangleBuffer();

  int view(const void *data, std::size_t size) {
    const std::size_t at = bytes.size();
    bytes.append(static_cast<const char *>(data), size);
    // Rounding up to four keeps the next view aligned: 118 bytes become (118 + 3) / 4 * 4 = 120.
    // The view's byteLength stays the size asked for, so the padding is never part of its data.
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    g["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", size}});
    return static_cast<int>(g["bufferViews"].size()) - 1;
  }
  std::string text() {
    // The buffer entry is replaced from the current bytes on each call, so a test can write a
    // file, edit further and write again.
    g["buffers"][0] = {{"byteLength", bytes.size()}, {"uri", dataUri(bytes)}};
    return g.dump();
  }
};

// A sparse morph target (no buffer view: zeros, with one point's offset given) and a
// sparse base position: both read as a writer meant them.
TEST(GltfImport, SparseAccessorsAreReadOverTheirBase) {
  auto dir = zq::test::scratchDir("gltf-sparse");
  EditedGltf e;
  // Only the first 2 bytes are passed to view(), a single index; the second element is not used.
  const std::uint16_t spikeAt[] = {2, 0};
  const float spike[] = {0, 0, 2};
  const std::uint16_t movedAt[] = {1, 0};
  const float moved[] = {3, 0, 0};
  const int spikeIdx = e.view(spikeAt, 2), spikeVal = e.view(spike, sizeof spike);
  const int movedIdx = e.view(movedAt, 2), movedVal = e.view(moved, sizeof moved);
  auto sparse = [](int idx, int val) {
    return nlohmann::json{
        {"count", 1}, {"indices", {{"bufferView", idx}, {"componentType", 5123}}}, {"values", {{"bufferView", val}}}};
  };
  // The triangle has accessors 0 to 3, so this one is number 4, the index the new target names.
  // Having no bufferView, it is zero everywhere except at the point its sparse part replaces.
  e.g["accessors"].push_back(
      {{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}, {"sparse", sparse(spikeIdx, spikeVal)}});
  e.g["meshes"][0]["primitives"][0]["targets"].push_back({{"POSITION", 4}});
  e.g["meshes"][0]["extras"]["targetNames"].push_back("Spike");
  // Here the accessor keeps its bufferView, so the replacement is laid over real data: point 1
  // changes from (1, 0, 0) to (3, 0, 0), and the others must stay as stored.
  e.g["accessors"][0]["sparse"] = sparse(movedIdx, movedVal);
  write(dir / "sparse.gltf", e.text());
  const zq::MeshData mesh = zq::importGltf(dir / "sparse.gltf");
  ASSERT_EQ(mesh.points.size(), 3u);
  EXPECT_EQ(mesh.points[1], (std::array<double, 3>{3, 0, 0})) << "the sparse base point";
  EXPECT_EQ(mesh.points[2], (std::array<double, 3>{0, 1, 0}));
  ASSERT_EQ(mesh.maps.size(), 3u);
  EXPECT_EQ(mesh.maps[2].name, "Spike");
  EXPECT_EQ(mesh.maps[2].has, (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_FLOAT_EQ(mesh.maps[2].values[8], 2.0f);
}

// Normals and texture coordinates (normalized shorts too) are per point; where one
// primitive has them and another not, each corner says which it has.
TEST(GltfImport, NormalsAndTextureCoordinatesAreTheSurface) {
  auto dir = zq::test::scratchDir("gltf-surface");
  EditedGltf e;
  const float normals[] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  const std::uint16_t uv[] = {0, 0, 65535, 0, 0, 65535, 0, 0};  // padded to whole elements of four bytes
  // The size of 12 covers three pairs of shorts and leaves out the fourth pair in the array.
  const int normalView = e.view(normals, sizeof normals), uvView = e.view(uv, 12);
  e.g["accessors"].push_back({{"bufferView", normalView}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}});
  e.g["accessors"].push_back(
      {{"bufferView", uvView}, {"componentType", 5123}, {"normalized", true}, {"count", 3}, {"type", "VEC2"}});
  // This reference points into the primitives array. Adding a primitive, as is done further down,
  // can move the elements, so it must not be used after that.
  auto &first = e.g["meshes"][0]["primitives"][0];
  first["attributes"]["NORMAL"] = 4;
  first["attributes"]["TEXCOORD_0"] = 5;
  write(dir / "one.gltf", e.text());
  const zq::MeshData one = zq::importGltf(dir / "one.gltf");
  EXPECT_TRUE(one.surface.byPoint);
  EXPECT_EQ(one.surface.normals, (std::vector<std::array<float, 3>>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
  // With `normalized`, 65535 reads as 1. glTF puts v = 0 at the top, so v becomes 1 - v: (0, 0)
  // gives (0, 1), (1, 0) gives (1, 1) and (0, 1) gives (0, 0). The third component is filled with
  // 0.
  EXPECT_EQ(one.surface.texcoords, (std::vector<std::array<float, 3>>{{0, 1, 0}, {1, 1, 0}, {0, 0, 0}}))
      << "v counted from the bottom";
  EXPECT_TRUE(one.surface.cornerNormals.empty());

  // The second primitive uses the same positions but has neither attribute, so the surface can no
  // longer be described by point alone. The normals still run to six entries, one for each point
  // of both primitives, and the corner lists mark the second's three corners as `none`.
  e.g["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}, {"indices", 3}});
  write(dir / "two.gltf", e.text());
  const zq::MeshData two = zq::importGltf(dir / "two.gltf");
  constexpr auto none = zq::SurfaceData::kNone;
  EXPECT_FALSE(two.surface.byPoint);
  EXPECT_EQ(two.surface.normals.size(), 6u);
  EXPECT_EQ(two.surface.cornerNormals, (std::vector<std::uint32_t>{0, 1, 2, none, none, none}));
  EXPECT_EQ(two.surface.cornerTexcoords, (std::vector<std::uint32_t>{0, 1, 2, none, none, none}));

  // glTF allows integer texture coordinates only when they are normalized, so the same data
  // without the flag must be refused, with the attribute named in the place.
  e.g["accessors"][5]["normalized"] = false;
  write(dir / "raw-uv.gltf", e.text());
  try {
    zq::importGltf(dir / "raw-uv.gltf");
    FAIL() << "accepted";
  } catch (const zq::SceneFormatError &err) {
    EXPECT_NE(err.where().find("meshes[0].primitives[0].TEXCOORD_0"), std::string::npos) << err.where();
  }
}

// Strips and fans over a quad's four corners become the quad's two triangles, facing the
// way the corners turn.
TEST(GltfImport, StripsAndFansAreTriangulated) {
  auto dir = zq::test::scratchDir("gltf-strip");
  struct Case {
    int mode;
    std::vector<std::uint32_t> corners;  // the quad 0 1 2 3 as the mode orders them
    zq::PolygonList triangles;
  };
  // Modes 5 and 6 are glTF's triangle strip and triangle fan. The strip 0 1 3 2 gives (0, 1, 3)
  // and then (1, 3, 2), which turns the other way and so is expected as (1, 2, 3). In 0 1 3 3 2,
  // both (1, 3, 3) and (3, 3, 2) repeat a corner, leaving one triangle. The fan's triangles end
  // with the shared first corner, (1, 2, 0) and (2, 3, 0).
  for (const Case &c : {Case{5, {0, 1, 3, 2}, {{0, 1, 3}, {1, 2, 3}}},     // strip: the second turned back
                        Case{5, {0, 1, 3, 3, 2}, {{0, 1, 3}}},             // triangles without area are left out
                        Case{6, {0, 1, 2, 3}, {{1, 2, 0}, {2, 3, 0}}}}) {  // fan around the first
    SCOPED_TRACE(c.mode);
    EditedGltf e;
    const float quad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<std::uint16_t> idx(c.corners.begin(), c.corners.end());
    const int points = e.view(quad, sizeof quad), corners = e.view(idx.data(), idx.size() * 2);
    // The accessors are replaced, not extended, so the quad's points are 0 and its corners 1. The
    // views were appended after the triangle's four, hence the indices taken from view().
    e.g["accessors"] = {{{"bufferView", points}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}},
                        {{"bufferView", corners}, {"componentType", 5123}, {"count", idx.size()}, {"type", "SCALAR"}}};
    const nlohmann::json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"mode", c.mode}};
    // The arrays are spelled out because nlohmann::json guesses the type of a braced list, and a
    // nested list of one element can be read as something else. The new mesh also drops the morph
    // targets, whose accessors are gone.
    e.g["meshes"] = nlohmann::json::array({{{"primitives", nlohmann::json::array({primitive})}}});
    write(dir / "quad.gltf", e.text());
    const zq::MeshData mesh = zq::importGltf(dir / "quad.gltf");
    EXPECT_EQ(mesh.polygons, c.triangles);
  }
}

// Files the importer refuses, each for what is wrong in it, naming the file and place:
// claims larger than what the file holds, strides that overlap, numbers that are not
// finite, more elements in all than allowed.
struct BadGltf {
  const char *name;
  std::function<void(EditedGltf &)> edit;
  std::size_t limit;
  const char *where;  // after the file's name
  const char *what;
};

class GltfRefusals : public ::testing::TestWithParam<BadGltf> {};

TEST_P(GltfRefusals, NameTheFileThePlaceAndTheFault) {
  const BadGltf &c = GetParam();
  auto dir = zq::test::scratchDir("gltf-refused");
  EditedGltf e;
  c.edit(e);
  write(dir / "bad.gltf", e.text());
  try {
    zq::importGltf(dir / "bad.gltf", c.limit);
    ADD_FAILURE() << "accepted";
  } catch (const zq::SceneFormatError &err) {
    // The path, ": " and the place are searched for as one string, so the place has to follow the
    // file's name directly. A `where` may stop early, as "targets[" does when the index is not
    // fixed by the case.
    EXPECT_NE(std::string(err.what()).find((dir / "bad.gltf").string() + ": " + c.where), std::string::npos)
        << err.what();
    EXPECT_NE(std::string(err.what()).find(c.what), std::string::npos) << err.what();
  }
}

// JSON has no way to write NaN, so it has to come in through the binary data. The accessor is
// pointed at a new view and the original bytes stay as they are. The NaN is float 7, the Y of
// element 2.
void nanPoint(EditedGltf &e) {
  const float pos[] = {0, 0, 0, 1, 0, 0, 0, std::nanf(""), 0};
  e.g["accessors"][0]["bufferView"] = e.view(pos, sizeof pos);
}
// Accessor 2 is the second target, hence targets[1] in the place expected, and float 6 is the X of
// element 2.
void infiniteOffset(EditedGltf &e) {
  const float d[] = {0, 0, 0, 0, 0, 0, HUGE_VALF, 0, 0};
  e.g["accessors"][2]["bufferView"] = e.view(d, sizeof d);
}

// Each case starts from the valid triangle and breaks one thing, so the refusal can be tied to
// that edit.
INSTANTIATE_TEST_SUITE_P(
    Import, GltfRefusals,
    ::testing::Values(
        // 167 bytes that claimed 2.7 GB: points without any data behind them.
        BadGltf{"pointsWithoutData",
                [](EditedGltf &e) {
                  e.g["accessors"][0].erase("bufferView");
                  e.g["accessors"][0]["count"] = 1 << 24;
                  // The indices and targets go too, since they describe a mesh of three points;
                  // the positions are then the only thing left to refuse.
                  e.g["meshes"][0]["primitives"][0].erase("indices");
                  e.g["meshes"][0]["primitives"][0].erase("targets");
                },
                zq::kGltfElementLimit, "meshes[0].primitives[0].POSITION", "holds none of them"},
        // Many targets of zeros, each under any cap on one accessor.
        BadGltf{"tooManyElementsInAll",
                [](EditedGltf &e) {
                  // With the two already there this makes eight targets of three elements, 24
                  // before the points are counted. That passes the limit of 20, though no accessor
                  // holds more than 3.
                  for (int t = 0; t < 6; ++t) e.g["meshes"][0]["primitives"][0]["targets"].push_back({{"POSITION", 1}});
                },
                20, "meshes[0].primitives[0].targets[", "more than 20 elements in all"},
        BadGltf{"strideSmallerThanElement", [](EditedGltf &e) { e.g["bufferViews"][0]["byteStride"] = 8; },
                zq::kGltfElementLimit, "meshes[0].primitives[0].POSITION",
                "byteStride 8 is smaller than its element of 12"},
        BadGltf{"nanPosition", nanPoint, zq::kGltfElementLimit, "meshes[0].primitives[0].POSITION",
                "element 2 is not a finite number"},
        BadGltf{"infiniteOffset", infiniteOffset, zq::kGltfElementLimit, "meshes[0].primitives[0].targets[1]",
                "element 2 is not a finite number"},
        BadGltf{"sparseIndexOutOfRange",
                [](EditedGltf &e) {
                  // The target has three elements, so the highest valid sparse index is 2. Only
                  // the 7 is inside the 2-byte view.
                  const std::uint16_t at[] = {7, 0};
                  const float v[] = {1, 1, 1};
                  const int iv = e.view(at, 2), vv = e.view(v, sizeof v);
                  e.g["accessors"][1]["sparse"] = {{"count", 1},
                                                   {"indices", {{"bufferView", iv}, {"componentType", 5123}}},
                                                   {"values", {{"bufferView", vv}}}};
                },
                zq::kGltfElementLimit, "meshes[0].primitives[0].targets[0].sparse.indices", "below 3, found 7"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
