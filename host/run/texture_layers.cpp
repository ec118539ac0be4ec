/*
 * Turns the JSON list of texture layers into Layer values, in the list's order. Each member is
 * read by a small helper that checks its JSON type and throws a SceneFormatError carrying the
 * member's path, such as where + "/2/size/1". Once all members of a layer are in, checkLayer
 * judges the layer as a whole. The first fault ends the import, so a caller gets the full list or
 * an exception, never part of it.
 */
#include "texture_layers.hpp"

#include <cmath>

#include "zqhost/errors.hpp"

namespace zq {

namespace {

template <class E>
E named(const nlohmann::json &j, const std::string &where, std::initializer_list<std::pair<const char *, E>> names) {
  // A value that is no string skips the search and ends in the same error as an unknown name. For
  // a position of "third" the message reads "expected one of: first, second".
  std::string list;
  if (j.is_string())
    for (const auto &[name, value] : names)
      if (j.get<std::string>() == name) return value;
  for (const auto &[name, value] : names) list += std::string(list.empty() ? "" : ", ") + name;
  throw SceneFormatError(where, "expected one of: " + list);
}

float number(const nlohmann::json &j, const std::string &where) {
  if (!j.is_number() || !std::isfinite(j.get<double>())) throw SceneFormatError(where, "expected a number");
  return j.get<float>();
}

// Exactly three elements are needed; a bad one is reported under its own index, so a text in the
// middle is named as where + "/1".
std::array<float, 3> vec(const nlohmann::json &j, const std::string &where) {
  if (!j.is_array() || j.size() != 3) throw SceneFormatError(where, "expected an array of 3 numbers");
  return {number(j[0], where + "/0"), number(j[1], where + "/1"), number(j[2], where + "/2")};
}

std::int32_t whole(const nlohmann::json &j, const std::string &where) {
  // The test is on how the number is written: 4 passes, while 4.0 is held as a floating-point
  // value and refused.
  if (!j.is_number_integer()) throw SceneFormatError(where, "expected a whole number");
  return j.get<std::int32_t>();
}

}  // namespace

std::vector<Layer> layersFromJson(const nlohmann::json &layers, const std::string &where) {
  if (!layers.is_array()) throw SceneFormatError(where, "expected a list of texture layers");
  std::vector<Layer> out;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::string at = where + "/" + std::to_string(i);
    const auto &j = layers[i];
    if (!j.is_object()) throw SceneFormatError(at, "expected a texture layer (an object)");
    // Starts from the defaults for every layer, so nothing carries over from the one before.
    Layer l;
    // Each key sets a field of its own, so the order of members does not matter. An unknown key is
    // an error, which keeps a misspelt member from silently leaving its default in place.
    for (const auto &[key, v] : j.items()) {
      const std::string path = at + "/" + key;
      if (key == "kind")
        l.kind = named<LayerKind>(v, path,
                                  {{"constant", LayerKind::Constant},
                                   {"noise", LayerKind::FractalNoise},
                                   {"ripples", LayerKind::Ripples},
                                   {"gradient", LayerKind::Gradient},
                                   {"checker", LayerKind::Checkerboard}});
      else if (key == "blend")
        l.blend = named<BlendMode>(v, path,
                                   {{"normal", BlendMode::Normal},
                                    {"add", BlendMode::Add},
                                    {"subtract", BlendMode::Subtract},
                                    {"multiply", BlendMode::Multiply},
                                    {"difference", BlendMode::Difference}});
      else if (key == "position")
        l.position =
            named<LayerPosition>(v, path, {{"first", LayerPosition::First}, {"second", LayerPosition::Second}});
      else if (key == "opacity")
        l.opacity = number(v, path);
      else if (key == "colour")
        l.colourA = vec(v, path);
      else if (key == "colour2")
        l.colourB = vec(v, path);
      else if (key == "centre")
        l.centre = vec(v, path);
      else if (key == "size")
        l.size = vec(v, path);
      else if (key == "octaves")
        l.octaves = whole(v, path);
      else if (key == "contrast")
        l.contrast = number(v, path);
      else if (key == "speed")
        l.speed = number(v, path);
      else if (key == "axis")
        l.gradientAxis = whole(v, path);
      else if (key == "start")
        l.start = number(v, path);
      else if (key == "end")
        l.end = number(v, path);
      else
        throw SceneFormatError(path, "unknown member \"" + key +
                                         "\" of a texture layer (expected kind, blend, "
                                         "position, opacity, colour, colour2, centre, size, octaves, contrast, "
                                         "speed, axis, start, end)");
    }
    // Runs after the loop because the check needs the finished layer, defaults included; its fault
    // is reported at the layer's path, not at a member's.
    if (std::string why = checkLayer(l); !why.empty()) throw SceneFormatError(at, why);
    out.push_back(l);
  }
  return out;
}

}  // namespace zq
