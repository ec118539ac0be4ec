#include <charconv>
#include <cmath>
#include <sstream>

#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/mesh_data.hpp"
#include "zqhost/counted.hpp"

namespace zq {

namespace {

struct ObjFile {
  std::vector<std::array<double, 3>> points;
  std::vector<std::pair<std::size_t, std::array<float, 3>>> colours;  // point, colour
  std::vector<std::vector<std::uint32_t>> polygons;
};

double number(std::string_view word, const std::string &where) {
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(v))
    throw SceneFormatError(where, "expected a number, found \"" + std::string(word) + "\"");
  return v;
}

// A face corner "7", "7/2", "7//3" or "-1": the point index, counted from 1 (negative:
// from the last point read).
std::uint32_t corner(std::string_view word, std::size_t pointsSoFar, const std::string &where) {
  word = word.substr(0, word.find('/'));
  long long i = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), i);
  if (ec != std::errc{} || end != word.data() + word.size() || i == 0)
    throw SceneFormatError(where, "expected a point index, found \"" + std::string(word) + "\"");
  long long index = i > 0 ? i - 1 : static_cast<long long>(pointsSoFar) + i;
  if (index < 0 || index >= static_cast<long long>(pointsSoFar))
    throw SceneFormatError(where, "point index " + std::to_string(i) + " out of range (" +
                                      counted(static_cast<long long>(pointsSoFar), "point") + " so far)");
  return static_cast<std::uint32_t>(index);
}

// Larger than any mesh this host can hold in memory as points and faces.
constexpr std::uintmax_t kMaxObjBytes = std::uintmax_t{1} << 30;

ObjFile readObj(const std::filesystem::path &path) {
  std::string bytes;
  if (const std::string fault = readRegularFile(path, kMaxObjBytes, "an OBJ mesh", bytes); !fault.empty())
    throw SceneFormatError(path.string(), fault);
  // Editors on some systems begin a UTF-8 text with a byte-order mark; it is no part of
  // the first line's tag.
  std::istringstream in(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : std::move(bytes));
  ObjFile obj;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string where = path.string() + ":" + std::to_string(lineNo);
    std::istringstream words(line);
    std::string tag;
    if (!(words >> tag) || tag[0] == '#') continue;
    if (tag == "v") {
      std::array<double, 3> p{};
      for (double &c : p) {
        std::string w;
        if (!(words >> w)) throw SceneFormatError(where, "expected three coordinates after v");
        c = number(w, where);
      }
      // After the coordinates: nothing, a weight (one number, of no use here), or a colour
      // (red, green, blue), as many writers add it.
      std::array<float, 3> rgb{};
      int extra = 0;
      for (std::string w; extra < 4 && words >> w; ++extra)
        if (extra < 3) rgb[extra] = static_cast<float>(number(w, where));
      if (extra == 3) obj.colours.push_back({obj.points.size(), rgb});
      else if (extra > 1)
        throw SceneFormatError(where, "expected three coordinates after v, then a weight, a colour of three numbers, or nothing");
      obj.points.push_back(p);
    } else if (tag == "f") {
      std::vector<std::uint32_t> face;
      for (std::string w; words >> w;) face.push_back(corner(w, obj.points.size(), where));
      if (face.size() < 3) throw SceneFormatError(where, "expected a face of three or more points");
      obj.polygons.push_back(std::move(face));
    }
    // Normals, texture coordinates, groups and materials carry nothing a morph needs.
  }
  return obj;
}

}  // namespace

MeshData importObj(const std::filesystem::path &base,
                   const std::vector<std::filesystem::path> &targets) {
  ObjFile obj = readObj(base);
  MeshData mesh;
  mesh.points = std::move(obj.points);
  mesh.polygons = std::move(obj.polygons);
  if (!obj.colours.empty()) {
    VertexMapData colours;
    colours.type = kRgbType;
    colours.name = "Colour";
    colours.dimension = 3;
    colours.resize(mesh.points.size());
    for (const auto &[point, rgb] : obj.colours) colours.set(point, rgb.data());
    mesh.maps.push_back(std::move(colours));
  }
  for (const auto &targetPath : targets) {
    ObjFile target = readObj(targetPath);
    if (target.points.size() != mesh.points.size())
      throw SceneFormatError(targetPath.string(),
                             "a morph target needs the base mesh's " +
                                 std::to_string(mesh.points.size()) + " points, it has " +
                                 std::to_string(target.points.size()));
    VertexMapData map;
    map.type = kMorfType;
    map.name = targetPath.stem().string();
    map.dimension = 3;
    map.resize(mesh.points.size());
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
      float d[3];
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<float>(target.points[i][k] - mesh.points[i][k]);
      if (d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f) map.set(i, d);
    }
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

}  // namespace zq
