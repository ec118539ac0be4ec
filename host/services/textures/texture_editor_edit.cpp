// The texture editor as the user drives it: a texture's layers shown as named parameters,
// one parameter changed as the editor's fields would change it, and the client the editor
// was opened for told of the change through its event callback.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "zqhost/errors.hpp"
#include "zqhost/textures.hpp"

namespace zq {

namespace {

// One word of the editor and the enum value it stands for. The same tables serve printing, reading
// and choices(), so the three cannot disagree.
template <class E>
struct Named {
  const char *name;
  E value;
};

// choices() lists the words in table order, so reordering the rows changes what it gives.
constexpr Named<LayerKind> kKinds[] = {{"constant", LayerKind::Constant},
                                       {"noise", LayerKind::FractalNoise},
                                       {"ripples", LayerKind::Ripples},
                                       {"gradient", LayerKind::Gradient},
                                       {"checker", LayerKind::Checkerboard}};
constexpr Named<BlendMode> kBlends[] = {{"normal", BlendMode::Normal},
                                        {"add", BlendMode::Add},
                                        {"subtract", BlendMode::Subtract},
                                        {"multiply", BlendMode::Multiply},
                                        {"difference", BlendMode::Difference}};
constexpr Named<LayerPosition> kPositions[] = {{"first", LayerPosition::First}, {"second", LayerPosition::Second}};

// A value without a word in the table is shown as its number.
template <class E, std::size_t N>
std::string nameOf(const Named<E> (&names)[N], E value) {
  for (const auto &n : names)
    if (n.value == value) return n.name;
  return std::to_string(static_cast<std::int32_t>(value));
}

// The shortest text that reads back as the same float.
std::string floatText(float v) {
  // to_chars writes no terminator, so the string is built up to the returned end. The shortest
  // form of any float fits well within 32 characters.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string vecText(const std::array<float, 3> &v) {
  return floatText(v[0]) + " " + floatText(v[1]) + " " + floatText(v[2]);
}

// Quotes the whole value as the user gave it, even when one word of it was at fault. Being
// noreturn, it can end a function such as oneNamed that has no value to give.
[[noreturn]] void refuse(std::string_view name, std::string_view value, const std::string &why) {
  throw HostError("texture editor: parameter \"" + std::string(name) + "\" cannot take \"" + std::string(value) +
                  "\": " + why);
}

// Whitespace-separated words of a value.
std::vector<std::string_view> words(std::string_view text) {
  // The views point into the text, which must outlive them. Runs of blanks count as one separator,
  // so " 1  0.5 0" gives three words and a blank text none.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The conversion must use up the whole word, so "0.5x" is refused instead of read as 0.5. The
// words "inf" and "nan" do convert, and the finite test turns them away.
float readFloat(std::string_view name, std::string_view value, std::string_view word) {
  float v = 0.0f;
  auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  if (r.ec != std::errc{} || r.ptr != word.data() + word.size() || !std::isfinite(v))
    refuse(name, value, "expected a finite number");
  return v;
}

float oneFloat(std::string_view name, std::string_view value) {
  const auto w = words(value);
  if (w.size() != 1) refuse(name, value, "expected one number");
  return readFloat(name, value, w[0]);
}

// Exactly three words are needed; a single number is not spread over the three components.
std::array<float, 3> threeFloats(std::string_view name, std::string_view value) {
  const auto w = words(value);
  if (w.size() != 3) refuse(name, value, "expected three numbers");
  return {readFloat(name, value, w[0]), readFloat(name, value, w[1]), readFloat(name, value, w[2])};
}

std::int32_t oneWhole(std::string_view name, std::string_view value) {
  const auto w = words(value);
  std::int32_t v = 0;
  // Comes before the conversion, which reads the first word and needs it to exist.
  if (w.size() != 1) refuse(name, value, "expected one whole number");
  auto r = std::from_chars(w[0].data(), w[0].data() + w[0].size(), v);
  // "2.5" converts as 2 and stops at the point, so the end test refuses it. A number too large for
  // 32 bits fails through the error code.
  if (r.ec != std::errc{} || r.ptr != w[0].data() + w[0].size()) refuse(name, value, "expected a whole number");
  return v;
}

// Matches one word exactly, case included. The list of accepted words is gathered during the
// search and used only when nothing matches.
template <class E, std::size_t N>
E oneNamed(const Named<E> (&names)[N], std::string_view name, std::string_view value) {
  const auto w = words(value);
  std::string list;
  for (const auto &n : names) {
    if (w.size() == 1 && w[0] == n.name) return n.value;
    list += std::string(list.empty() ? "" : ", ") + n.name;
  }
  refuse(name, value, "expected one of: " + list);
}

// The parameters of a layer in the order the editor lists them.
constexpr const char *kParameterNames[] = {"kind", "blend",   "position", "opacity", "colour", "colour2", "centre",
                                           "size", "octaves", "contrast", "speed",   "axis",   "start",   "end"};

// The last line answers for "end" and for any unknown name alike, so callers must pass a name from
// kParameterNames. A new parameter needs a branch here and in setParameterOf as well as its entry
// in that list.
std::string parameterValue(const Layer &l, std::string_view name) {
  if (name == "kind") return nameOf(kKinds, l.kind);
  if (name == "blend") return nameOf(kBlends, l.blend);
  if (name == "position") return nameOf(kPositions, l.position);
  if (name == "opacity") return floatText(l.opacity);
  if (name == "colour") return vecText(l.colourA);
  if (name == "colour2") return vecText(l.colourB);
  if (name == "centre") return vecText(l.centre);
  if (name == "size") return vecText(l.size);
  if (name == "octaves") return std::to_string(l.octaves);
  if (name == "contrast") return floatText(l.contrast);
  if (name == "speed") return floatText(l.speed);
  if (name == "axis") return std::to_string(l.gradientAxis);
  if (name == "start") return floatText(l.start);
  return floatText(l.end);
}

// Checks only that the value reads as the parameter's type. An opacity of "1.5" is accepted here
// and refused later by the texture service's setLayers. The layer is written in place, so callers
// pass a copy, not a texture's own.
void setParameterOf(Layer &l, std::string_view name, std::string_view value) {
  if (name == "kind")
    l.kind = oneNamed(kKinds, name, value);
  else if (name == "blend")
    l.blend = oneNamed(kBlends, name, value);
  else if (name == "position")
    l.position = oneNamed(kPositions, name, value);
  else if (name == "opacity")
    l.opacity = oneFloat(name, value);
  else if (name == "colour")
    l.colourA = threeFloats(name, value);
  else if (name == "colour2")
    l.colourB = threeFloats(name, value);
  else if (name == "centre")
    l.centre = threeFloats(name, value);
  else if (name == "size")
    l.size = threeFloats(name, value);
  else if (name == "octaves")
    l.octaves = oneWhole(name, value);
  else if (name == "contrast")
    l.contrast = oneFloat(name, value);
  else if (name == "speed")
    l.speed = oneFloat(name, value);
  else if (name == "axis")
    l.gradientAxis = oneWhole(name, value);
  else if (name == "start")
    l.start = oneFloat(name, value);
  else if (name == "end")
    l.end = oneFloat(name, value);
  else
    refuse(name, value,
           "no such parameter (expected kind, blend, position, opacity, colour, "
           "colour2, centre, size, octaves, contrast, speed, axis, start, end)");
}

TextureServices &textures() { return Host::current().set<TextureServices>(); }

}  // namespace

// Each layer gives one row for each of the 14 names, so two layers give 28, with the first layer's
// rows ahead of the second's.
std::vector<TextureEditorServices::Parameter> TextureEditorServices::parameters(ZqTextureID texture) const {
  std::vector<Parameter> out;
  const auto &layers = textures().layers(texture);
  for (std::size_t i = 0; i < layers.size(); ++i)
    for (const char *name : kParameterNames) out.push_back({i, name, parameterValue(layers[i], name)});
  return out;
}

std::vector<std::string> TextureEditorServices::choices(std::string_view name) {
  std::vector<std::string> out;
  // Generic because the three tables have different element types and lengths.
  auto add = [&](const auto &names) {
    for (const auto &n : names) out.push_back(n.name);
  };
  if (name == "kind") add(kKinds);
  if (name == "blend") add(kBlends);
  if (name == "position") add(kPositions);
  return out;
}

// Goes from the newest opening back and passes over those whose entry has been released. If client
// A and then client B opened the editor on a texture, B is found; once B is released, A is. The
// result refers to the entry itself and dangles after its release. The out pointer must not be
// null.
const TextureEditorServices::Entry &TextureEditorServices::openedFor(ZqTextureID texture,
                                                                     ZqEditorEntryID *entry) const {
  for (auto it = openings_.rbegin(); it != openings_.rend(); ++it)
    if (it->texture == texture && this->entry(it->entry)) {
      *entry = it->entry;
      return *this->entry(it->entry);
    }
  throw HostError("texture editor: not open on texture " + handleText(texture) + " through a live client entry");
}

std::int32_t TextureEditorServices::setParameter(ZqTextureID texture, std::size_t layer, std::string_view name,
                                                 std::string_view value) {
  ZqEditorEntryID entry = nullptr;
  // Called only for its check, so an editor that is not open is reported before a bad layer or
  // value. setLayers below looks the client up again for the callback.
  openedFor(texture, &entry);
  // A copy, so that a refused value leaves the texture as it was; the change reaches the texture
  // only through setLayers.
  std::vector<Layer> layers = textures().layers(texture);
  // Indexes count from 0, so a texture with two layers takes 0 and 1, and one without layers
  // refuses every index.
  if (layer >= layers.size())
    throw HostError("texture editor: texture \"" + textures().name(texture) + "\" has no layer " +
                    std::to_string(layer) + " (it has " + std::to_string(layers.size()) + ")");
  setParameterOf(layers[layer], name, value);
  return setLayers(texture, std::move(layers));
}

// Order matters: the client is found first, so a texture without one is not changed, and the event
// goes out last, so a callback that reads the texture sees the new layers.
std::int32_t TextureEditorServices::setLayers(ZqTextureID texture, std::vector<Layer> layers) {
  ZqEditorEntryID entry = nullptr;
  const Entry &client = openedFor(texture, &entry);
  // Taken out of the entry beforehand, so nothing of the entry is read once the layers change or
  // the callback runs.
  const TextureEditorEvent onEvent = client.onEvent;
  textures().setLayers(texture, std::move(layers));  // throws, changing nothing, when unusable
  // A client that subscribed without a callback still has the change made, and the result is 0,
  // which a callback may also return.
  return onEvent ? onEvent(texture, nullptr, ZQ_TEXTURE_EDITOR_CHANGED) : 0;
}

}  // namespace zq
