#include "zqhost/scene_write.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "zqhost/errors.hpp"
#include "zqhost/utf8.hpp"

namespace zq {

// Members keep the order they were written in, so that a saved scene reads as its author
// laid it out.
using json = nlohmann::ordered_json;

namespace {

// A path as a scene saved into `dir` names it. A relative path (relative to the working
// folder, as read from a scene named by a relative path) is rebased to `dir`, with ".."
// where it lies outside; an absolute one stays absolute, unless it lies under `dir`.
std::string relativeTo(const std::filesystem::path &p, const std::filesystem::path &dir) {
  const std::filesystem::path base = std::filesystem::absolute(dir).lexically_normal();
  const std::filesystem::path full = std::filesystem::absolute(p).lexically_normal();
  const std::filesystem::path rel = full.lexically_relative(base);
  if (rel.empty()) return p.string();
  if (*rel.begin() != "..") return rel.generic_string();
  // The file may lie under `dir` all the same, one of the two named through a symbolic
  // link (a file the page chose names the folder as it really is, a scene saved through a
  // link does not): by where both really are, it is named from the scene, so that the
  // scene keeps its files when its folder moves.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(base, ec);
  if (!ec) {
    std::error_code fileEc;
    const std::filesystem::path realRel = std::filesystem::weakly_canonical(full, fileEc).lexically_relative(real);
    if (!fileEc && !realRel.empty() && *realRel.begin() != ".." && realRel != ".") return realRel.generic_string();
  }
  if (p.is_absolute()) return p.string();
  // ".." out of a folder reached through a symbolic link leads elsewhere than the path
  // reads: from such a folder the file is named by its absolute path.
  if (ec || real != base) return full.string();
  return rel.generic_string();
}

std::string fourcc(std::uint32_t t) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((t >> (24 - 8 * i)) & 0xFF);
  return s;
}

json pluginsJson(const std::vector<PluginDoc> &ps, const std::filesystem::path &dir);

json pluginJson(const PluginDoc &p, const std::filesystem::path &dir) {
  json j = {{"class", p.className}, {"server", p.server}};
  if (p.data) j["data"] = json(toJson(*p.data));
  if (!p.panel.empty()) {
    json panel = json::object();
    for (const auto &[label, value] : p.panel) {
      if (value.is_string() && (label == "Name" || label == "File") && !value.get<std::string>().empty())
        panel[label] = relativeTo(value.get<std::string>(), dir);
      else
        panel[label] = value;
    }
    j["panel"] = panel;
  }
  if (!p.envelopes.empty()) {
    json envs = json::object();
    for (const auto &e : p.envelopes) {
      json list = json::array();
      for (const auto &k : e.keys) list.push_back({k.time, k.value});
      if (e.plugins.empty() && !e.range) {
        envs[e.path] = list;
        continue;
      }
      json entry = json::object();
      if (!e.keys.empty()) entry["keys"] = list;
      if (!e.plugins.empty()) entry["plugins"] = pluginsJson(e.plugins, dir);
      if (e.range) entry["range"] = {e.range->min, e.range->max};
      envs[e.path] = entry;
    }
    j["envelopes"] = envs;
  }
  if (p.texture) j["texture"] = json(*p.texture);
  return j;
}

json pluginsJson(const std::vector<PluginDoc> &ps, const std::filesystem::path &dir) {
  json out = json::array();
  for (const auto &p : ps) out.push_back(pluginJson(p, dir));
  return out;
}

// Finds the first text under `j` (a member's name or a string) that is not UTF-8: gives
// it in `text` and its JSON path in `path`, built only on the way back from a find.
bool findNonUtf8(const json &j, std::string &path, std::string &text) {
  auto found = [&](const std::string &step) {
    path = "/" + step + path;
    return true;
  };
  if (j.is_string()) {
    if (validUtf8(j.get_ref<const std::string &>())) return false;
    text = j.get_ref<const std::string &>();
    return true;
  }
  if (j.is_object()) {
    for (const auto &[key, value] : j.items()) {
      if (!validUtf8(key)) return text = key, found(key);
      if (findNonUtf8(value, path, text)) return found(key);
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i)
      if (findNonUtf8(j[i], path, text)) return found(std::to_string(i));
  }
  return false;
}

}  // namespace

std::string sceneFileText(const nlohmann::ordered_json &j, const std::filesystem::path &file) {
  if (std::string path, text; findNonUtf8(j, path, text))
    throw SceneFormatError(file.string() + ": " + (path.empty() ? "/" : path),
                           escapedBytes(text) + " is not UTF-8 text, which a scene file must hold");
  return j.dump(2) + "\n";
}

namespace {

json vertexMapJson(const VertexMapData &v) {
  // Appended, not inserted: the keys are distinct, and an ordered object's insert
  // searches every member before it.
  json values = json::object();
  auto &members = static_cast<json::object_t::Container &>(values.get_ref<json::object_t &>());
  for (std::size_t p = 0; p < v.has.size(); ++p) {
    if (!v.has[p]) continue;
    json vals = json::array();
    for (int k = 0; k < v.dimension; ++k) vals.push_back(v.values[p * v.dimension + k]);
    members.emplace_back(std::to_string(p), std::move(vals));
  }
  return {{"type", fourcc(v.type)}, {"name", v.name}, {"dimension", v.dimension}, {"values", values}};
}

json meshJson(const MeshSourceDoc &mesh, const std::filesystem::path &dir) {
  json m = json::object();
  if (mesh.obj) {
    m["obj"] = relativeTo(*mesh.obj, dir);
    json t = json::array();
    for (const auto &p : mesh.targets) t.push_back(relativeTo(p, dir));
    if (!t.empty()) m["targets"] = t;
  }
  if (mesh.gltf) m["gltf"] = relativeTo(*mesh.gltf, dir);
  if (mesh.inlineMesh) {
    const MeshData &md = *mesh.inlineMesh;
    m["points"] = md.points;
    json polygons = json::array();
    for (const auto poly : md.polygons) polygons.push_back(poly);
    m["polygons"] = polygons;
    json maps = json::array();
    for (const auto &v : md.maps) maps.push_back(vertexMapJson(v));
    if (!maps.empty()) m["vmaps"] = maps;
  }
  return m;
}

json channelJson(const ChannelDoc &c, const std::filesystem::path &dir) {
  json cj = {{"name", c.name}};
  if (c.user) cj["user"] = true;
  cj["value"] = c.value;
  if (!c.keys.empty()) {
    json keys = json::array();
    for (const auto &k : c.keys) keys.push_back({k.time, k.value});
    cj["keys"] = keys;
  }
  if (!c.plugins.empty()) cj["plugins"] = pluginsJson(c.plugins, dir);
  if (c.range) cj["range"] = {c.range->min, c.range->max};
  return cj;
}

json itemJson(const ItemDoc &it, const std::filesystem::path &dir) {
  json i = {{"name", it.name}, {"type", std::string(toString(it.kind))}, {"position", it.position}};
  if (it.scale != std::array<double, 3>{1, 1, 1}) i["scale"] = it.scale;
  if (it.rotation != std::array<double, 3>{0, 0, 0}) i["rotation"] = it.rotation;
  if (it.kind == ItemKind::Object) i["colour"] = it.colour;
  if (it.kind == ItemKind::Camera) {
    i["target"] = it.target;
    i["fov"] = it.fieldOfView;
  }
  if (it.kind == ItemKind::Light) {
    i["direction"] = it.direction;
    i["intensity"] = it.intensity;
  }
  if (it.mesh) i["mesh"] = meshJson(*it.mesh, dir);
  if (!it.channels.empty()) {
    json chans = json::array();
    for (const auto &c : it.channels) chans.push_back(channelJson(c, dir));
    i["channels"] = chans;
  }
  if (!it.plugins.empty()) i["plugins"] = pluginsJson(it.plugins, dir);
  return i;
}

}  // namespace

nlohmann::ordered_json toJson(const SceneDocument &s, const std::filesystem::path &dir) {
  json j = {{"format", "zqscene"},
            {"fps", s.framesPerSecond},
            {"frames", {s.firstFrame, s.lastFrame}},
            {"render", {{"width", s.width}, {"height", s.height}}}};
  if (s.background) j["background"] = relativeTo(*s.background, dir);
  json items = json::array();
  for (const auto &it : s.items) items.push_back(itemJson(it, dir));
  j["items"] = items;
  if (!s.filters.empty()) j["filters"] = pluginsJson(s.filters, dir);
  if (!s.soundtrack.empty()) {
    json track = json::array();
    for (const auto &e : s.soundtrack)
      track.push_back({{"file", relativeTo(e.file, dir)}, {"timeOffset", e.timeOffset}});
    j["soundtrack"] = track;
  }
  return j;
}

}  // namespace zq
