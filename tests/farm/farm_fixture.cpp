/*
 * Writes the scenes that the farm tests run and compares the folders that come out. The demo scene
 * is read from its own folder, its relative paths are made absolute so that the copy works from
 * elsewhere, and its frames and size are cut down. The plain scene is built in memory, and the
 * glTF scene is that same scene with its mesh replaced and a texture motion added. For a
 * comparison both folders are listed in sorted order, which the binary searches need, and the
 * files found in both are then compared byte by byte, except for the summary's run-dependent
 * lines.
 */
#include "farm_fixture.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zq::test {

namespace fs = std::filesystem;

CommandResult zqhost(const std::string &args) { return runCommand(std::string(ZQ_ZQHOST) + " " + args); }

namespace {

// Paths the scene names, made absolute into the demo's folder.
void anchor(nlohmann::json &j) {
  const fs::path demo = ZQ_DEMO_DIR;
  // Values that are not strings and paths that are absolute already are left as they are.
  auto absolute = [&](nlohmann::json &v) {
    if (v.is_string() && fs::path(v.get<std::string>()).is_relative()) v = (demo / v.get<std::string>()).string();
  };
  if (j.is_object()) {
    for (auto &[key, value] : j.items()) {
      // Whatever stands under one of these keys is taken as a path and not searched further. Under
      // other keys the walk goes on to any depth, and a targets array has its elements anchored
      // one by one.
      if (key == "obj" || key == "gltf" || key == "background" || key == "Name" || key == "File")
        absolute(value);
      else if (key == "targets" && value.is_array())
        for (auto &t : value) absolute(t);
      else
        anchor(value);
    }
  } else if (j.is_array()) {
    for (auto &v : j) anchor(v);
  }
}

// The summary's lines but for the measured times and the outputs' folder.
std::string comparable(const std::string &summary) {
  std::istringstream in(summary);
  std::string out;
  // Only the lines with these two prefixes are dropped, so a change in any other line of the
  // summary still counts as a difference.
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("time per frame: ") && !line.starts_with("outputs: ")) out += line + "\n";
  return out;
}

}  // namespace

fs::path demoScene(const fs::path &dir, int first, int last, int width, int height) {
  auto scene = nlohmann::json::parse(readFile(fs::path(ZQ_DEMO_DIR) / "demo.json"));
  anchor(scene);
  // These replace the demo's own frames and its whole render object, so render settings other than
  // width and height are dropped from the copy.
  scene["frames"] = {first, last};
  scene["render"] = {{"width", width}, {"height", height}};
  const fs::path file = dir / "short-demo.json";
  std::ofstream(file) << scene.dump(1);
  return file;
}

namespace {

// The plain scene: one triangle and a keyed light.
nlohmann::json plainSceneJson(int last) {
  // Both ends of the frame range are included, so `last` = 13 makes 14 frames. The light's keys
  // run from 0 to 1, which makes its intensity differ between frames.
  return {
      {"frames", {0, last}},
      {"render", {{"width", 32}, {"height", 24}}},
      {"items",
       {{{"name", "Tri"},
         {"type", "object"},
         {"mesh", {{"points", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}}, {"polygons", {{0, 1, 2}}}}}},
        {{"name", "Key"}, {"type", "light"}, {"channels", {{{"name", "Intensity"}, {"keys", {{0, 0}, {1, 1}}}}}}}}}};
}

}  // namespace

fs::path plainScene(const fs::path &dir, int last) {
  const fs::path file = dir / "plain.json";
  std::ofstream(file) << plainSceneJson(last).dump(1);
  return file;
}

fs::path gltfScene(const fs::path &dir, int last, float top) {
  const float points[9] = {-1, -1, 0, 1, -1, 0, 0, top, 0};
  const std::uint16_t corners[4] = {0, 1, 2, 0};  // the last one pads the buffer to 4 bytes
  std::ofstream bin(dir / "tri.bin", std::ios::binary);
  bin.write(reinterpret_cast<const char *>(points), sizeof points);
  bin.write(reinterpret_cast<const char *>(corners), sizeof corners);
  // Closed by hand because the stream lives until the function returns; the buffer is complete on
  // disk from here on.
  bin.close();
  // The buffer is 36 bytes of points and 8 of corners, 44 in all. The second view is 6 bytes long,
  // the three corners in use, and so leaves out the padding.
  const nlohmann::json gltf = {{"asset", {{"version", "2.0"}}},
                               {"buffers", {{{"byteLength", sizeof points + sizeof corners}, {"uri", "tri.bin"}}}},
                               {"bufferViews",
                                {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", sizeof points}},
                                 {{"buffer", 0}, {"byteOffset", sizeof points}, {"byteLength", 6}}}},
                               {"accessors",
                                {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                                 {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
                               {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}}};
  std::ofstream(dir / "tri.gltf") << gltf.dump(1);
  const nlohmann::json motion = {
      {"class", "ItemMotionHandler"},
      {"server", "ZQ_TextureMotion"},
      {"data", {{{"float", {0.04, 0.0}}}, {{"int", {1}}}}},
      {"texture", {{"layers", {{{"kind", "ripples"}, {"size", {2, 2, 2}}, {"speed", 0.6}}}}}}};
  nlohmann::json scene = plainSceneJson(last);
  // The inline triangle gives way to the glTF file, named by its absolute path so that the scene
  // does not depend on the folder zqhost is started in.
  scene["items"][0]["mesh"] = {{"gltf", (dir / "tri.gltf").string()}};
  scene["items"][0]["plugins"] = {motion};
  const fs::path file = dir / "tri.json";
  std::ofstream(file) << scene.dump(1);
  return file;
}

std::vector<std::string> filesUnder(const fs::path &dir, bool outputsOnly) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields the end iterator, so the list
  // comes back empty instead of an exception.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    // Depth 0 limits this to the top of the folder: a folder called farm further down is still
    // listed. Without stopping the recursion, the files inside would be listed although their
    // folder is passed over.
    if (outputsOnly && it.depth() == 0 && it->is_directory() && (name == "chunks" || name == "farm")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_directory()) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> differences(const fs::path &single, const fs::path &joined) {
  std::vector<std::string> found;
  const auto want = filesUnder(single), got = filesUnder(joined, true);
  for (const auto &f : want)
    if (!std::binary_search(got.begin(), got.end(), f)) found.push_back("missing: " + f);
  for (const auto &f : got)
    if (!std::binary_search(want.begin(), want.end(), f)) found.push_back("extra: " + f);
  for (const auto &f : want) {
    // Reported as missing already; reading it from the joined folder would add a second line for
    // the same file.
    if (!std::binary_search(got.begin(), got.end(), f)) continue;
    const std::string a = readFile(single / f), b = readFile(joined / f);
    if (f == "summary.txt" ? comparable(a) != comparable(b) : a != b)
      found.push_back("differs: " + f + (f == "summary.txt" ? "\n" + a + "---\n" + b : ""));
  }
  return found;
}

}  // namespace zq::test
