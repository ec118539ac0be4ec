/*
 * Reads a scene file into a SceneDocument, or throws SceneFormatError naming the file and the
 * place at fault. readSceneFile() loads the bytes and parseScene() does the rest: readSceneJson()
 * checks nesting and syntax, then a Reader walks the tree of Nodes, which carry their JSON path
 * for messages. Plug-ins hold envelopes that hold plug-ins, so those readers call each other in
 * turn, within the nesting limit. The checks rely on fail() not returning, since the lines after
 * one use the value as already checked.
 */
#include "zqhost/scene_read.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <type_traits>

#include "json_node.hpp"
#include "json_reader.hpp"
#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/utf8.hpp"

namespace zq {

// Members keep the order they were written in: panel edits apply in that order, and a
// saved scene reads as its author laid it out.
using json = nlohmann::ordered_json;

namespace {

const char *article(ItemKind kind) {
  switch (kind) {
    case ItemKind::Object: return "an object";
    case ItemKind::Light: return "a light";
    case ItemKind::Camera: return "a camera";
    case ItemKind::Null: return "a null";
  }
  return "an item";
}

// Edit distance, ignoring case: a slip of case ("scale.x") is nearer than any other.
std::size_t distance(const std::string &a, const std::string &b) {
  // tolower() is undefined for a negative char, hence the step through unsigned char.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // One row of the edit table is enough: before round i, row[j] is the distance from the first i -
  // 1 characters of `a` to the first j of `b`. The row starts as the cost of inserting j
  // characters.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's row[j - 1], which the loop overwrites before the substitution
    // step needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The cheapest of dropping a character of `a`, inserting one of `b`, or matching the two,
      // which is free if they differ in case alone: "scale.x" is at distance 0 from "Scale.X".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A tie goes to the earlier name: "Position.W" is one edit from Position.X, Position.Y and
// Position.Z, and gives "Position.X". An empty list gives an empty text.
std::string nearest(const std::string &name, const std::vector<std::string> &names) {
  std::string best;
  std::size_t bestDistance = SIZE_MAX;
  for (const auto &n : names)
    if (const std::size_t d = distance(name, n); d < bestDistance) {
      best = n;
      bestDistance = d;
    }
  return best;
}

// A vertex map's key as a point index: plain decimal digits without sign, space or
// leading zero, so that one point has one spelling ("1", never "01" or "+1"). Anything
// else gives SIZE_MAX, which no point index reaches.
std::size_t pointIndexKey(const std::string &key) {
  constexpr std::size_t kNone = SIZE_MAX;
  // The length limit also keeps the sum below from overflowing 64 bits.
  if (key.empty() || key.size() > 10 || (key[0] == '0' && key.size() > 1)) return kNone;
  std::uint64_t v = 0;  // ten digits fit; a 32-bit size_t might not hold them
  for (char c : key) {
    if (c < '0' || c > '9') return kNone;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Compared before the cast: with a 32-bit size_t, "4294967296" would otherwise wrap to point 0.
  return v < kNone ? static_cast<std::size_t>(v) : kNone;
}

// Holds what the readers share: `dir`, the scene's folder, against which relative paths are
// resolved, and `file`, the name put in error messages. The methods are const and return what they
// read, so a failure leaves no half-filled state here.
struct Reader {
  std::filesystem::path dir;
  std::string file;

  // Resolves a path against the scene's folder and requires it to name something other than a
  // folder. A relative `dir` gives a relative result.
  std::filesystem::path existingFile(const Node &n, const char *what) const {
    std::filesystem::path p = n.text();
    if (p.empty()) n.fail(std::string("expected the path of ") + what);
    if (p.is_relative()) p = dir / p;
    // Passing an error code keeps a failed lookup from throwing a filesystem error; it ends in the
    // "no such file" message instead, with the JSON path.
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) n.fail(std::string("no such file: ") + p.string());
    if (std::filesystem::is_directory(p, ec))
      n.fail(std::string("expected ") + what + ", found a folder: " + p.string());
    // Folds "a/../b.wav" to "b.wav" by text alone, without following symbolic links.
    return p.lexically_normal();
  }

  // Reads one plug-in and, through envelope() and plugins(), those nested in its envelopes.
  // "class" and "server" are required; the other members are read if present.
  PluginDoc plugin(const Node &n) const {
    n.requireObject("a plug-in instance", {"class", "server", "data", "panel", "envelopes", "texture"});
    PluginDoc p;
    p.className = n.at("class", "the host class, e.g. ChannelHandler").text();
    p.server = n.at("server", "the server name, e.g. ZQ_SoundRig").text();
    if (auto d = n.opt("data")) p.data = savedItemsFromJson(nlohmann::json(d->raw()), file + ": " + d->path());
    if (auto panel = n.opt("panel")) {
      if (!panel->raw().is_object()) panel->fail("expected panel edits: an object of control label to value");
      // Edits go into a list of pairs, not a map, because their order matters when they are
      // applied. A null, an array or an object as a value is refused.
      for (const auto &[label, value] : panel->raw().items()) {
        if (!value.is_number() && !value.is_string() && !value.is_boolean())
          Node(value, panel->path() + "/" + label, file).fail("expected a number, a text or true");
        nlohmann::json v = nlohmann::json(value);
        // A sound or image named in a panel is a path relative to the scene file.
        if (value.is_string() && (label == "Name" || label == "File")) {
          std::filesystem::path path = value.get<std::string>();
          // Unlike existingFile(), this does not ask whether the file exists. An empty text stays
          // empty instead of turning into the scene's folder.
          if (!path.empty() && path.is_relative()) v = (dir / path).lexically_normal().string();
        }
        p.panel.emplace_back(label, std::move(v));
      }
    }
    if (auto envs = n.opt("envelopes")) {
      if (!envs->raw().is_object())
        envs->fail("expected envelope keys: an object of \"Group/Envelope\" to [[time, value], ...]");
      for (const auto &[name, entry] : envs->raw().items())
        p.envelopes.push_back(envelope(name, Node(entry, envs->path() + "/" + name, file)));
    }
    if (auto tex = n.opt("texture")) {
      tex->requireObject("a texture", {"layers"});
      // Checks only that the layers are a list; the texture is then kept whole as JSON.
      tex->at("layers", "the texture's layers").requireArray("a list of texture layers");
      p.texture = nlohmann::json(tex->raw());
    }
    return p;
  }

  // An envelope entry: its keys, or {"keys": [...], "plugins": [...]}.
  EnvelopeDoc envelope(const std::string &name, const Node &n) const {
    EnvelopeDoc e;
    e.path = name;
    // The short form: a bare array is the key list, and the envelope then has neither plug-ins nor
    // a range.
    if (n.raw().is_array()) {
      e.keys = keyList(n);
      return e;
    }
    if (!n.raw().is_object()) n.fail("expected an envelope: [[time, value], ...] or {\"keys\": ..., \"plugins\": ...}");
    n.requireObject("an envelope", {"keys", "plugins", "range"});
    if (auto keys = n.opt("keys")) e.keys = keyList(*keys);
    e.plugins = plugins(n.opt("plugins"));
    if (auto r = n.opt("range")) e.range = valueRange(*r);
    return e;
  }

  ValueRange valueRange(const Node &n) const {
    const auto mm = n.vec<2>();
    // Equal ends pass, so [2, 2] is a valid range. Written as a negation, the test also refuses
    // NaN, for which any comparison is false.
    if (!(mm[0] <= mm[1])) n.fail("expected [min, max] with min at most max");
    return {mm[0], mm[1]};
  }

  // Keys must rise strictly in time: [[0, 1], [0, 2]] fails at the second key, as two values at
  // one time would be ambiguous. An empty list is accepted.
  std::vector<KeyDoc> keyList(const Node &keys) const {
    keys.requireArray("a list of [time, value] keys");
    std::vector<KeyDoc> out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto kv = keys.index(i).vec<2>();
      if (!out.empty() && kv[0] <= out.back().time) keys.index(i).fail("expected keys in increasing time");
      out.push_back({kv[0], kv[1]});
    }
    return out;
  }

  // An absent member counts as an empty list, so callers can hand over the result of opt()
  // directly.
  std::vector<PluginDoc> plugins(const std::optional<Node> &n) const {
    std::vector<PluginDoc> out;
    if (!n) return out;
    n->requireArray("a list of plug-in instances");
    for (std::size_t i = 0; i < n->size(); ++i) out.push_back(plugin(n->index(i)));
    return out;
  }

  // Reads one channel and checks its name against the item's kind, so the kind must be known
  // first.
  ChannelDoc channel(const Node &n, ItemKind kind) const {
    n.requireObject("a channel", {"name", "user", "value", "keys", "plugins", "range"});
    ChannelDoc c;
    const Node name = n.at("name", "the channel's name");
    c.name = name.text();
    if (auto u = n.opt("user")) {
      if (!u->raw().is_boolean()) u->fail("expected true (the user's own channel) or false");
      c.user = u->raw().get<bool>();
    }
    // The "user" mark and the name must agree. "Intensity" is built in for a light, so marking it
    // as the user's own is refused there; on a camera the same name needs the mark.
    const auto known = itemChannels(kind);
    const bool isKnown = std::find(known.begin(), known.end(), c.name) != known.end();
    if (c.user && isKnown)
      name.fail("\"" + c.name + "\" is a channel of " + article(kind) +
                "; a channel of the user's own needs a name of its own");
    if (!c.user && !isKnown) {
      std::string list;
      for (const auto &k : known) list += (list.empty() ? "" : ", ") + k;
      name.fail("unknown channel \"" + c.name + "\" of " + article(kind) + " (its channels: " + list +
                "; nearest: " + nearest(c.name, known) + "); a channel of the user's own is marked \"user\": true");
    }
    if (auto v = n.opt("value")) c.value = v->number();
    if (auto keys = n.opt("keys")) c.keys = keyList(*keys);
    c.plugins = plugins(n.opt("plugins"));
    if (auto r = n.opt("range")) c.range = valueRange(*r);
    return c;
  }

  // Points are read first because polygons and vertex maps are checked against their number. With
  // 4 points, the polygon [0, 1, 4] fails at its last index.
  MeshData inlineMesh(const Node &n) const {
    MeshData m;
    auto pts = n.at("points", "the mesh's points as [x, y, z]");
    pts.requireArray("a list of points");
    for (std::size_t i = 0; i < pts.size(); ++i) m.points.push_back(pts.index(i).vec<3>());
    if (auto polys = n.opt("polygons")) {
      polys->requireArray("a list of polygons");
      for (std::size_t i = 0; i < polys->size(); ++i) {
        Node p = polys->index(i);
        p.requireArray("a polygon: a list of point indices");
        if (p.size() < 3) p.fail("expected a polygon of three or more points");
        std::vector<std::uint32_t> poly;
        for (std::size_t k = 0; k < p.size(); ++k) {
          auto idx = p.index(k).integer();
          // The sign is tested before the cast, which would turn -1 into a huge index.
          if (idx < 0 || static_cast<std::size_t>(idx) >= m.points.size())
            p.index(k).fail("expected a point index below " + std::to_string(m.points.size()));
          poly.push_back(static_cast<std::uint32_t>(idx));
        }
        m.polygons.push_back(poly);
      }
    }
    if (auto maps = n.opt("vmaps")) {
      maps->requireArray("a list of vertex maps");
      for (std::size_t i = 0; i < maps->size(); ++i) m.maps.push_back(vmap(maps->index(i), m.points.size()));
    }
    return m;
  }

  // Reads one vertex map for a mesh of `points` points. Values come in one of two forms, and a
  // point that is not listed has none.
  VertexMapData vmap(const Node &n, std::size_t points) const {
    n.requireObject("a vertex map", {"type", "name", "dimension", "values"});
    VertexMapData v;
    std::string type = n.at("type", "four characters, e.g. MORF").text();
    // Counts bytes, so a character outside ASCII takes up more than one of the four.
    if (type.size() != 4) n.at("type", "").fail("expected a type of four characters, e.g. MORF");
    // The first character goes into the highest byte: "MORF" becomes 0x4D4F5246. The casts through
    // unsigned char keep a byte above 0x7F from spreading its sign bit over the others. The scene
    // writer unpacks it in the same order.
    v.type = static_cast<std::uint32_t>(static_cast<unsigned char>(type[0])) << 24 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(type[1])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(type[2])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(type[3]));
    v.name = n.at("name", "the map's name").text();
    v.dimension = 3;
    if (auto d = n.opt("dimension")) {
      v.dimension = d->integer();
      // The upper limit matches the 16 floats setValue() has room for; raise both together.
      if (v.dimension < 0 || v.dimension > 16) d->fail("expected a dimension of 0 to 16");
    }
    // Must follow the dimension and precede the values: `has` needs an entry per point before
    // parallelValues() looks into it.
    v.resize(points);
    auto values = n.at("values",
                       "point index to values, e.g. {\"3\": [0, 1, 0]}, or "
                       "{\"points\": [3, ...], \"offsets\": [[0, 1, 0], ...]}");
    if (!values.raw().is_object())
      values.fail("expected an object of point index to values, or of \"points\" and \"offsets\"");
    // Either name selects the parallel form. Neither can be mistaken for a point, since point keys
    // are decimal digits.
    if (values.opt("points") || values.opt("offsets")) {
      parallelValues(values, v, points);
      return v;
    }
    for (const auto &[key, val] : values.raw().items()) {
      Node vn(val, values.path() + "/" + key, file);
      const std::size_t idx = pointIndexKey(key);
      // One test covers two faults: a malformed key comes back as SIZE_MAX, which is not below
      // `points` either. With one spelling per point and repeated members refused by
      // readSceneJson(), no point is set twice here.
      if (idx >= points)
        vn.fail("expected a point index below " + std::to_string(points) + " as the key, in plain decimal");
      setValue(vn, v, idx);
    }
    return v;
  }

  // The values at one point: `dimension` numbers.
  static void setValue(const Node &vn, VertexMapData &v, std::size_t point) {
    vn.requireArray("the map's values at the point");
    // The count must match exactly: a map of dimension 3 takes [0, 1, 0] but not [0, 1], and one
    // of dimension 0 takes an empty list.
    if (vn.size() != static_cast<std::size_t>(v.dimension)) vn.fail("expected " + counted(v.dimension, "value"));
    float f[16];
    for (int k = 0; k < v.dimension; ++k) f[k] = vn.index(k).singleNumber();
    v.set(point, f);
  }

  // {"points": [i, ...], "offsets": [[x, y, z], ...]}: the same as the object form, the
  // values of points[k] at offsets[k]; compact for a map that moves many points.
  static void parallelValues(const Node &values, VertexMapData &v, std::size_t points) {
    values.requireObject("a map's values as parallel lists", {"points", "offsets"});
    const Node idx = values.at("points", "the indices of the points that have a value");
    const Node vals = values.at("offsets", "the values at those points, in the same order");
    idx.requireArray("a list of point indices");
    vals.requireArray("a list of values, one per point index");
    // Checked before the loop, which uses one index for both lists.
    if (vals.size() != idx.size())
      vals.fail("expected " + counted(static_cast<long long>(idx.size()), "value") + ", one per point index, found " +
                std::to_string(vals.size()));
    for (std::size_t k = 0; k < idx.size(); ++k) {
      const Node in = idx.index(k);
      const std::int32_t p = in.integer();
      if (p < 0 || static_cast<std::size_t>(p) >= points)
        in.fail("expected a point index below " + std::to_string(points));
      // A list can repeat an index where object members cannot, so "points": [3, 3] is caught here
      // at its second entry instead of the later value replacing the first.
      if (v.has[static_cast<std::size_t>(p)])
        in.fail("expected each point once: " + std::to_string(p) + " is repeated");
      setValue(vals.index(k), v, static_cast<std::size_t>(p));
    }
  }

  MeshSourceDoc mesh(const Node &n) const {
    n.requireObject("a mesh", {"obj", "targets", "gltf", "points", "polygons", "vmaps"});
    MeshSourceDoc m;
    // The double negation makes each optional 0 or 1, so the sum counts the sources given. None is
    // refused as well as two.
    const int kinds = !!n.opt("obj") + !!n.opt("gltf") + !!n.opt("points");
    if (kinds != 1) n.fail("expected exactly one of \"obj\", \"gltf\" or \"points\"");
    if (auto obj = n.opt("obj")) {
      m.obj = existingFile(*obj, "an OBJ file");
      if (auto t = n.opt("targets")) {
        t->requireArray("a list of morph target OBJ files");
        for (std::size_t i = 0; i < t->size(); ++i) m.targets.push_back(existingFile(t->index(i), "an OBJ file"));
      }
    } else if (n.opt("targets")) {
      // "targets" is known to be present here; at() is called only to place the error on that
      // member instead of on the whole mesh.
      n.at("targets", "").fail("morph target files go with an \"obj\" base mesh");
    }
    if (auto g = n.opt("gltf")) m.gltf = existingFile(*g, "a glTF file");
    if (n.opt("points")) m.inlineMesh = inlineMesh(n);
    return m;
  }

  std::vector<SoundtrackEntry> soundtrack(const Node &n) const {
    n.requireArray("a list of sounds, each {\"file\": ..., \"timeOffset\": seconds}");
    std::vector<SoundtrackEntry> out;
    for (std::size_t i = 0; i < n.size(); ++i) {
      const Node s = n.index(i);
      s.requireObject("a sound of the soundtrack", {"file", "timeOffset"});
      // The path comes back normalised, so "a/../x.wav" and "x.wav" are recognised as one file
      // below. The time offset has to be filled in before that comparison as well.
      SoundtrackEntry e{existingFile(s.at("file", "the sound file"), "a sound file"), 0};
      if (auto t = s.opt("timeOffset")) e.timeOffset = t->number();
      // The same sound twice at one time would only play louder.
      if (std::find(out.begin(), out.end(), e) != out.end())
        s.fail("expected each sound once at a time offset: " + e.file.string() + " is there already");
      out.push_back(std::move(e));
    }
    return out;
  }

  // The name and type come first, as the checks on rotation, mesh and channels depend on the kind.
  // Optional members that are absent leave ItemDoc's own defaults in place.
  ItemDoc item(const Node &n) const {
    n.requireObject("an item", {"name", "type", "position", "scale", "rotation", "colour", "mesh", "target", "fov",
                                "direction", "intensity", "channels", "plugins"});
    ItemDoc it;
    it.name = n.at("name", "the item's name").text();
    const auto typeNode = n.at("type", "object, light, camera or null");
    const std::string type = typeNode.text();
    if (type == "object")
      it.kind = ItemKind::Object;
    else if (type == "light")
      it.kind = ItemKind::Light;
    else if (type == "camera")
      it.kind = ItemKind::Camera;
    else if (type == "null")
      it.kind = ItemKind::Null;
    else
      typeNode.fail("expected object, light, camera or null, found \"" + type + "\"");
    if (auto p = n.opt("position")) it.position = p->vec<3>();
    if (auto s = n.opt("scale")) it.scale = s->vec<3>();
    if (auto r = n.opt("rotation")) {
      // Refused instead of ignored, so that the author learns which member does turn the item.
      if (it.kind == ItemKind::Camera) r->fail("a camera turns toward its \"target\"; it has no rotation");
      if (it.kind == ItemKind::Light) r->fail("a light shines along its \"direction\"; it has no rotation");
      it.rotation = r->vec<3>();
    }
    if (auto c = n.opt("colour")) it.colour = c->vec<3, float>();
    if (auto m = n.opt("mesh")) {
      if (it.kind != ItemKind::Object) m->fail("only an object has a mesh");
      it.mesh = mesh(*m);
    }
    if (auto t = n.opt("target")) it.target = t->vec<3>();
    if (auto f = n.opt("fov")) {
      it.fieldOfView = f->number();
      // Both ends are excluded: 0 and 180 degrees are refused.
      if (it.fieldOfView <= 0 || it.fieldOfView >= 180) f->fail("expected a field of view between 0 and 180 degrees");
    }
    if (auto d = n.opt("direction")) it.direction = d->vec<3>();
    if (auto i = n.opt("intensity")) it.intensity = i->number();
    if (auto ch = n.opt("channels")) {
      ch->requireArray("a list of channels");
      for (std::size_t i = 0; i < ch->size(); ++i) it.channels.push_back(channel(ch->index(i), it.kind));
    }
    it.plugins = plugins(n.opt("plugins"));
    return it;
  }
};

std::string lineAndColumn(const std::string &text, std::size_t byte) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Arrays and objects nested deeper than this are refused before the JSON is read: every
// walk over a value (copies, conversions, the readers here) recurses once per level, and
// no scene needs more than a few dozen.
constexpr int kMaxNesting = 256;

// The place where the text first opens a level past kMaxNesting, or npos. Strings are
// skipped, so a bracket inside one does not count.
std::size_t tooDeep(const std::string &text) {
  // Counts brackets without pairing their kinds; text that mixes them up, or closes more than it
  // opens, is left for the JSON parser to refuse.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the character after a backslash, so that an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 256, this is the position of the bracket that opens level 257.
      if (++depth > kMaxNesting) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace

// The built-in channels of an item of this kind. The order shows in error messages and settles
// ties in nearest(). A camera has just the six of position and scale.
std::vector<std::string> itemChannels(ItemKind kind) {
  std::vector<std::string> out = {"Position.X", "Position.Y", "Position.Z", "Scale.X", "Scale.Y", "Scale.Z"};
  if (kind == ItemKind::Object || kind == ItemKind::Null)
    out.insert(out.end(), {"Rotation.H", "Rotation.P", "Rotation.B"});
  if (kind == ItemKind::Light) out.push_back("Intensity");
  return out;
}

namespace {

// The text's JSON, or SceneFormatError naming the place where it stops being JSON.
json readSceneJson(const std::string &text, const std::filesystem::path &file) {
  // Has to run before the parser and without recursion, since deep nesting is what it guards
  // against.
  if (const std::size_t at = tooDeep(text); at != std::string::npos)
    throw SceneFormatError(file.string() + ": " + lineAndColumn(text, at),
                           "arrays and objects nested deeper than " + std::to_string(kMaxNesting));
  try {
    // The handlers below turn the reader's exceptions into SceneFormatError, so that callers get
    // the file and the place in one form.
    return readOrderedJson(text);
  } catch (const RepeatedMember &e) {
    throw SceneFormatError(file.string() + ": " + e.path,
                           "expected each member once in an object, found this one twice");
  } catch (const json::parse_error &e) {
    std::string why = e.what();
    // Cuts the library's bracketed prefix off the message. That prefix spells "parse_error" with
    // an underscore, so the search does not stop inside it.
    if (auto p = why.find("parse error"); p != std::string::npos) why = why.substr(p);
    // The library counts bytes from 1 and lineAndColumn() from 0, hence the subtraction; a byte of
    // 0 is kept from wrapping around.
    throw SceneFormatError(file.string() + ": " + lineAndColumn(text, e.byte ? e.byte - 1 : 0),
                           "not valid JSON (" + why + ")");
  } catch (const json::out_of_range &e) {
    // A number too large for a double ("1e999"): the reader names the literal but not its
    // place, so the place is where that literal first stands in the text.
    const std::string why = e.what();
    std::size_t at = 0;
    if (auto q = why.find("parsing '"); q != std::string::npos) {
      // 9 is the length of "parsing '"; the literal runs from there to the closing quote. From
      // "parsing '1e999'" this takes 1e999.
      const std::string literal = why.substr(q + 9, why.find('\'', q + 9) - (q + 9));
      if (auto found = text.find(literal); found != std::string::npos && !literal.empty()) at = found;
    }
    throw SceneFormatError(file.string() + ": " + lineAndColumn(text, at), "a number too large for a double");
  }
}

// Both ends are included, so [0, 59] is 60 frames and [5, 5] is one. The count is worked out in 64
// bits because [0, 2147483647] gives 2147483648, one more than an int holds.
void readFrames(const Node &frames, SceneDocument &doc) {
  if (!frames.raw().is_array() || frames.size() != 2) frames.fail("expected [first, last] frame numbers");
  doc.firstFrame = frames.index(0).integer();
  doc.lastFrame = frames.index(1).integer();
  if (doc.firstFrame < 0) frames.index(0).fail("expected a first frame of 0 or more");
  if (doc.lastFrame < doc.firstFrame) frames.index(1).fail("expected a last frame not before the first");
  // Frame counts are ints where the frames are run and written.
  if (const std::int64_t count = std::int64_t{doc.lastFrame} - doc.firstFrame + 1; count > INT32_MAX)
    frames.fail("expected at most " + std::to_string(INT32_MAX) + " frames, found " + std::to_string(count));
}

// Either size may be left out and then keeps the document's default. The limits are tested after
// both have been read.
void readRender(const Node &render, SceneDocument &doc) {
  render.requireObject("render settings", {"width", "height"});
  if (auto w = render.opt("width")) doc.width = w->integer();
  if (auto h = render.opt("height")) doc.height = h->integer();
  if (doc.width < 1 || doc.width > 8192) render.at("width", "").fail("expected a width of 1 to 8192 pixels");
  if (doc.height < 1 || doc.height > 8192) render.at("height", "").fail("expected a height of 1 to 8192 pixels");
}

}  // namespace

// Builds the document from text already in memory; `file` is not opened here, but its folder
// resolves relative paths and its name appears in errors. Files the scene refers to through
// existingFile() must exist on disk.
SceneDocument parseScene(const std::string &text, const std::filesystem::path &file) {
  const json j = readSceneJson(text, file);
  const std::string fileName = file.string();
  // A scene named without a folder has an empty parent path, so its relative paths stay relative
  // to the working folder.
  Reader r{file.parent_path(), fileName};
  Node root(j, "", fileName);
  root.requireObject("a scene", {"format", "fps", "frames", "render", "background", "items", "filters", "soundtrack"});

  SceneDocument doc;
  doc.file = file;
  // "format" may be missing, but if it is given it must be "zqscene".
  if (auto f = root.opt("format"); f && f->text() != "zqscene") f->fail("expected \"zqscene\"");
  if (auto fps = root.opt("fps")) {
    doc.framesPerSecond = fps->number();
    if (doc.framesPerSecond <= 0 || doc.framesPerSecond > 1000)
      fps->fail("expected frames per second above 0, at most 1000");
  }
  if (auto frames = root.opt("frames")) readFrames(*frames, doc);
  if (auto render = root.opt("render")) readRender(*render, doc);
  if (auto bg = root.opt("background")) doc.background = r.existingFile(*bg, "a PNG image");
  auto items = root.at("items", "the scene's items");
  items.requireArray("a list of items");
  // Item names must be unique, compared exactly: "Lamp" and "lamp" can stand side by side. The
  // error is placed on the later of two equal names.
  std::set<std::string> names;
  for (std::size_t i = 0; i < items.size(); ++i) {
    doc.items.push_back(r.item(items.index(i)));
    if (!names.insert(doc.items.back().name).second)
      items.index(i)
          .at("name", "")
          .fail("expected a name no other item has: \"" + doc.items.back().name + "\" is taken");
  }
  // Filters are ordinary plug-in instances, read with the same rules as those on items.
  doc.filters = r.plugins(root.opt("filters"));
  if (auto track = root.opt("soundtrack")) doc.soundtrack = r.soundtrack(*track);
  return doc;
}

SceneDocument readSceneFile(const std::filesystem::path &file) {
  // Past this a scene's JSON would take more memory than the machines it runs on have.
  constexpr std::uintmax_t kMaxSceneBytes = std::uintmax_t{1} << 31;
  // Caught here so that the message can say the name is empty; the quotes stand in for a file name
  // that would not show.
  if (file.empty()) throw SceneFormatError("\"\"", "expected the path of a scene file, found an empty name");
  std::string text;
  // readRegularFile() reports failure through the text it returns, and an empty one means success.
  // Two of its messages are reworded for scenes by matching their exact wording, so a change there
  // must be made here too; 16 is the length of "cannot be read: ". Other messages pass through as
  // they are.
  if (std::string fault = readRegularFile(file, kMaxSceneBytes, "a scene", text); !fault.empty()) {
    if (fault == "a folder, not a file")
      fault = "expected a scene file, found a folder";
    else if (fault.rfind("cannot be read: ", 0) == 0)
      fault = "cannot open the scene file (" + fault.substr(16) + ")";
    throw SceneFormatError(file.string(), fault);
  }
  return parseScene(text, file);
}

}  // namespace zq
