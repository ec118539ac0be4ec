#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/mesh_data.hpp"

namespace zq {

namespace {

struct ObjFile {
  std::vector<std::array<double, 3>> points;
  std::vector<std::pair<std::size_t, std::array<float, 3>>> colours;  // point, colour
  PolygonList polygons;
  SurfaceData surface;
  std::size_t corners = 0;  // of every face so far
};

double number(std::string_view word, const std::string &where) {
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(v))
    throw SceneFormatError(where, "expected a number, found \"" + std::string(word) + "\"");
  return v;
}

// A number kept as a float (a colour, a texture coordinate, a normal): one a float
// cannot hold would become infinite.
float floatNumber(std::string_view word, const std::string &where) {
  const double v = number(word, where);
  if (std::fabs(v) > std::numeric_limits<float>::max())
    throw SceneFormatError(where, "expected a number a float can hold, found \"" + std::string(word) + "\"");
  return static_cast<float>(v);
}

// An index of an OBJ list, counted from 1 (negative: back from the last element read),
// as an index from 0.
std::uint32_t listIndex(std::string_view word, std::size_t soFar, const char *what, const std::string &where) {
  long long i = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), i);
  if (ec != std::errc{} || end != word.data() + word.size() || i == 0)
    throw SceneFormatError(where, std::string("expected a ") + what + " index, found \"" + std::string(word) + "\"");
  long long index = i > 0 ? i - 1 : static_cast<long long>(soFar) + i;
  if (index < 0 || index >= static_cast<long long>(soFar))
    throw SceneFormatError(where, what + std::string(" index ") + std::to_string(i) + " out of range (" +
                                      counted(static_cast<long long>(soFar), what) + " so far)");
  return static_cast<std::uint32_t>(index);
}

// The corner's index in one of a face's per-corner lists: the list stays empty until a
// corner names an element, then holds one entry for every corner.
void setCorner(std::vector<std::uint32_t> &list, std::size_t corner, std::uint32_t index) {
  if (index == SurfaceData::kNone && list.empty()) return;
  list.resize(corner, SurfaceData::kNone);
  list.push_back(index);
}

// A face corner "7", "7/2", "7//3" or "7/2/3": its point, texture coordinate and normal.
std::uint32_t corner(std::string_view word, ObjFile &obj, const std::string &where) {
  const std::size_t slash = word.find('/');
  const std::uint32_t point = listIndex(word.substr(0, slash), obj.points.size(), "point", where);
  std::uint32_t texcoord = SurfaceData::kNone, normal = SurfaceData::kNone;
  if (slash != std::string_view::npos) {
    const std::string_view rest = word.substr(slash + 1);
    const std::size_t second = rest.find('/');
    const std::string_view vt = rest.substr(0, second);
    if (!vt.empty()) texcoord = listIndex(vt, obj.surface.texcoords.size(), "texture coordinate", where);
    if (second != std::string_view::npos)
      normal = listIndex(rest.substr(second + 1), obj.surface.normals.size(), "normal", where);
  }
  setCorner(obj.surface.cornerTexcoords, obj.corners, texcoord);
  setCorner(obj.surface.cornerNormals, obj.corners, normal);
  ++obj.corners;
  return point;
}

// A vt or vn line's numbers after its tag: from `least` to `most` of them.
std::array<float, 3> numbers(std::istringstream &words, int least, int most, const char *tag, int &count,
                             const std::string &where) {
  std::array<float, 3> v{};
  count = 0;
  for (std::string w; words >> w; ++count) {
    if (count == most) {
      count = most + 1;
      break;
    }
    v[count] = floatNumber(w, where);
  }
  if (count < least || count > most)
    throw SceneFormatError(
        where, "expected " +
                   (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                   " numbers after " + tag);
  return v;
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
  obj.surface.texcoordDimension = 1;  // as many as the longest vt line gives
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
        if (extra < 3) rgb[extra] = floatNumber(w, where);
      if (extra == 3)
        obj.colours.push_back({obj.points.size(), rgb});
      else if (extra > 1)
        throw SceneFormatError(
            where, "expected three coordinates after v, then a weight, a colour of three numbers, or nothing");
      obj.points.push_back(p);
    } else if (tag == "vt") {
      int count = 0;
      obj.surface.texcoords.push_back(numbers(words, 1, 3, "vt", count, where));
      obj.surface.texcoordDimension = std::max(obj.surface.texcoordDimension, count);
    } else if (tag == "vn") {
      int count = 0;
      obj.surface.normals.push_back(numbers(words, 3, 3, "vn", count, where));
    } else if (tag == "f") {
      std::vector<std::uint32_t> face;
      for (std::string w; words >> w;) face.push_back(corner(w, obj, where));
      if (face.size() < 3) throw SceneFormatError(where, "expected a face of three or more points");
      obj.polygons.push_back(face);
    }
    // Groups and materials carry nothing a morph or its output needs.
  }
  // A file of some other kind (a scene's JSON, say) has no line an OBJ mesh is made of.
  if (obj.points.empty())
    throw SceneFormatError(path.string(), "holds no points (no \"v\" line); expected a Wavefront OBJ mesh");
  return obj;
}

}  // namespace

MeshData importObj(const std::filesystem::path &base, const std::vector<std::filesystem::path> &targets) {
  ObjFile obj = readObj(base);
  MeshData mesh;
  mesh.points = std::move(obj.points);
  mesh.polygons = std::move(obj.polygons);
  // Lists no face names past its last corner are filled to every corner.
  for (auto *list : {&obj.surface.cornerTexcoords, &obj.surface.cornerNormals})
    if (!list->empty()) list->resize(obj.corners, SurfaceData::kNone);
  mesh.surface = std::move(obj.surface);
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
      throw SceneFormatError(targetPath.string(), "a morph target needs the base mesh's " +
                                                      std::to_string(mesh.points.size()) + " points, it has " +
                                                      std::to_string(target.points.size()));
    VertexMapData map;
    map.type = kMorfType;
    map.name = targetPath.stem().string();
    map.dimension = 3;
    map.resize(mesh.points.size());
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
      float d[3];
      for (int k = 0; k < 3; ++k) d[k] = static_cast<float>(target.points[i][k] - mesh.points[i][k]);
      if (d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f) map.set(i, d);
    }
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

}  // namespace zq
