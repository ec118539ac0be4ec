// The host's texture editor in the page: a module opens it on a texture ("Texture Editor"
// open), the page shows the texture's layers, and each edit the person makes goes through
// the editor's own operation, which changes the texture and tells the client the editor
// was opened for, as the host's editor window would.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "session.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/panel_toolkit.hpp"
#include "zqhost/textures.hpp"

namespace zq::serve {

using nlohmann::json;

namespace {

// The parameters each kind of layer reads, in the editor's order: the others are kept but
// change nothing the layer gives.
const std::vector<std::string> &parametersOf(const std::string &kind) {
  static const std::map<std::string, std::vector<std::string>> byKind = {
      {"constant", {"kind", "blend", "opacity", "colour"}},
      {"noise",
       {"kind", "blend", "opacity", "size", "position", "centre", "colour", "colour2", "octaves", "contrast", "speed"}},
      {"ripples", {"kind", "blend", "opacity", "size", "position", "centre", "colour", "colour2", "speed"}},
      {"gradient", {"kind", "blend", "opacity", "position", "colour", "colour2", "axis", "start", "end"}},
      {"checker", {"kind", "blend", "opacity", "size", "position", "centre", "colour", "colour2"}},
  };
  static const std::vector<std::string> every = {"kind",    "blend",  "position", "opacity", "colour",
                                                 "colour2", "centre", "size",     "octaves", "contrast",
                                                 "speed",   "axis",   "start",    "end"};
  const auto found = byKind.find(kind);
  return found == byKind.end() ? every : found->second;
}

// How many numbers a parameter takes, and whether whole; 0 for a named choice.
struct Numbers {
  int count;
  bool whole;
};

Numbers numbersOf(const std::string &name) {
  if (name == "colour" || name == "colour2" || name == "centre" || name == "size") return {3, false};
  if (name == "octaves" || name == "axis") return {1, true};
  if (name == "kind" || name == "blend" || name == "position") return {0, false};
  return {1, false};
}

bool knownParameter(const std::string &name) {
  const auto &every = parametersOf("");
  return std::find(every.begin(), every.end(), name) != every.end();
}

// A number field of the editor takes numbers, as a panel's row does: the editor's own
// check then says which range the parameter keeps to.
void checkNumbers(std::size_t layer, const std::string &name, const std::string &value) {
  const Numbers want = numbersOf(name);
  if (want.count == 0) return;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t end = std::min(value.find_first_of(" \t", i), value.size());
    if (end > i) words.push_back(value.substr(i, end - i));
    i = end + 1;
  }
  bool ok = static_cast<int>(words.size()) == want.count;
  for (std::size_t i = 0; ok && i < words.size(); ++i) {
    const std::optional<double> number = fieldNumber(words[i]);
    ok = number && (!want.whole || *number == std::floor(*number));
  }
  if (ok) return;
  const std::string what = want.whole        ? "a whole number"
                           : want.count == 3 ? "three finite numbers within ±3.4e38"
                                             : "a finite number within ±3.4e38";
  throw ApiError(400,
                 "layer " + std::to_string(layer) + "'s \"" + name + "\" takes " + what + ", got \"" + value + "\"");
}

}  // namespace

void Session::noticeTextureEditors() {
  auto &editor = host_.set<TextureEditorServices>();
  auto &textures = host_.set<TextureServices>();
  const auto &openings = editor.openings();
  for (; openingsSeen_ < openings.size(); ++openingsSeen_) {
    const auto &o = openings[openingsSeen_];
    if (!textures.live(o.texture) || !editor.entry(o.entry)) continue;
    const auto same = std::find_if(textureEditors_.begin(), textureEditors_.end(),
                                   [&](const auto &e) { return e.second.texture == o.texture; });
    if (same != textureEditors_.end()) {
      same->second.title = o.title;
      continue;
    }
    TextureEditorView view{nextTextureEditor_++, o.texture, o.title, ""};
    // The instance that owns the texture names where the page shows it.
    void *owner = textures.userData(o.texture);
    for (const auto &v : run_.instances())
      if (owner && v.instance == owner) view.where = v.where;
    textureEditors_[view.id] = view;
  }
  for (auto it = textureEditors_.begin(); it != textureEditors_.end();)
    it = textures.live(it->second.texture) ? std::next(it) : textureEditors_.erase(it);
}

json Session::textureEditorList() const {
  json out = json::array();
  for (const auto &[id, e] : textureEditors_) out.push_back({{"editor", id}, {"where", e.where}, {"title", e.title}});
  return out;
}

Session::TextureEditorView &Session::textureEditor(const json &id) {
  noticeTextureEditors();
  if (!id.is_number_integer())
    throw ApiError(400, "the request needs \"editor\", the number of an open texture editor, got " + id.dump());
  const std::int64_t n = id.is_number_unsigned() && id.get<std::uint64_t>() > INT32_MAX ? -1 : id.get<std::int64_t>();
  const auto it = n < 0 || n > INT32_MAX ? textureEditors_.end() : textureEditors_.find(static_cast<int>(n));
  if (it == textureEditors_.end()) throw ApiError(400, "no open texture editor " + id.dump());
  return it->second;
}

json Session::describeTexture(const TextureEditorView &e) const {
  auto &textures = host_.set<TextureServices>();
  const auto params = host_.set<TextureEditorServices>().parameters(e.texture);
  json layers = json::array();
  for (std::size_t layer = 0; layer < textures.layers(e.texture).size(); ++layer) {
    std::map<std::string, std::string> value;
    for (const auto &p : params)
      if (p.layer == layer) value[p.name] = p.value;
    json shown = json::array();
    for (const auto &name : parametersOf(value["kind"])) {
      json p = {{"name", name}, {"value", value[name]}};
      if (const auto choices = TextureEditorServices::choices(name); !choices.empty()) p["choices"] = choices;
      shown.push_back(std::move(p));
    }
    layers.push_back({{"layer", layer}, {"parameters", shown}});
  }
  return {{"editor", e.id},
          {"where", e.where},
          {"title", e.title},
          {"name", textures.name(e.texture)},
          {"colour", textures.valueType(e.texture) == ZQ_TEXTURE_COLOUR},
          {"layers", layers},
          {"version", version_},
          {"frame", host_.scene().frame},
          {"channels", channels()}};
}

json Session::setTextureParameter(const json &body) {
  if (!body.is_object() || !body.contains("editor"))
    throw ApiError(400, "the request needs \"editor\", the number of an open texture editor");
  TextureEditorView &e = textureEditor(body["editor"]);
  const std::size_t count = host_.set<TextureServices>().layers(e.texture).size();
  if (!body.contains("layer") || !body["layer"].is_number_integer())
    throw ApiError(400, "the request needs \"layer\" as a whole number");
  const std::int64_t layer = body["layer"].get<std::int64_t>();
  if (layer < 0 || static_cast<std::uint64_t>(layer) >= count)
    throw ApiError(
        400, "the texture has no layer " + std::to_string(layer) + " (it has " + std::to_string(count) + ", from 0)");
  if (!body.contains("name") || !body["name"].is_string())
    throw ApiError(400, "the request needs \"name\", the parameter to change, as a text");
  const std::string name = body["name"].get<std::string>();
  if (!knownParameter(name))
    throw ApiError(400, "a texture layer has no parameter " + json(name).dump() +
                            " (kind, blend, position, opacity, colour, colour2, centre, size, octaves, contrast, "
                            "speed, axis, start or end)");
  if (!body.contains("value") || !body["value"].is_string())
    throw ApiError(400, "the request needs \"value\", the parameter's new value, as a text");
  const std::string value = body["value"].get<std::string>();
  checkNumbers(static_cast<std::size_t>(layer), name, value);
  // The editor's own operation: the texture takes the layer, then the client hears
  // "changed" and tells the host what it changed.
  const std::size_t noticed = host_.updates().count();
  host_.set<TextureEditorServices>().setParameter(e.texture, static_cast<std::size_t>(layer), name, value);
  if (modals_.empty()) refresh();
  forgetPlot();
  json reply = describeTexture(e);
  // What the module told the host on hearing of the change, as the graph editor's edits
  // tell it: the page has nothing else to show that it heard.
  reply["updates"] = updatesSince(noticed);
  return reply;
}

std::optional<ApiReply> Session::textureRequest(const ApiRequest &r) {
  if (r.method == "GET" && r.path == "/api/texture") {
    const auto id = r.query.count("editor") ? r.query.at("editor") : std::string();
    int n = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    if (id.empty() || ec != std::errc() || end != id.data() + id.size())
      throw ApiError(400, "the request needs \"editor\", the number of an open texture editor, got \"" + id + "\"");
    return ApiReply::json(describeTexture(textureEditor(json(n))));
  }
  if (r.method != "POST") throw ApiError(404, "no such request: " + r.method + " " + r.path);
  if (r.path == "/api/texture/set") return ApiReply::json(setTextureParameter(r.body));
  if (r.path == "/api/texture/close") {
    if (!r.body.is_object() || !r.body.contains("editor"))
      throw ApiError(400, "the request needs \"editor\", the number of an open texture editor");
    const int id = textureEditor(r.body["editor"]).id;
    textureEditors_.erase(id);
    return ApiReply::json({{"closed", true}, {"editor", id}});
  }
  throw ApiError(404, "no such request: POST " + r.path);
}

}  // namespace zq::serve
