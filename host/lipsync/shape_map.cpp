/*
 * Checks a JSON map of shape letters and lays its names over the defaults. Each entry is checked
 * as it is read, but clashes are looked for only once all are in, so a map may swap two default
 * names.
 */
#include "shape_map.hpp"

#include <nlohmann/json.hpp>

#include "lipsync_error.hpp"

namespace zq::lipsync {

namespace {

// A letter or a name as the message shows it: quoted, anything unprintable escaped.
std::string inQuotes(const std::string &text) {
  // The replace handler matters because dump otherwise throws on invalid UTF-8, which would hide
  // the message being built.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ShapeNames shapeNamesOf(const nlohmann::json &map, const std::string &where) {
  if (!map.is_object())
    throw LipsyncError(where +
                       ": expected an object of shape letters to envelope names, such as {\"A\": \"Mouth/Closed\"}");
  ShapeNames names;
  for (const auto &[letter, name] : map.items()) {
    // The letter's position in kShapeLetters is also its index in `names`, so the two must keep
    // one order.
    const auto at = letter.size() == 1 ? kShapeLetters.find(letter[0]) : std::string_view::npos;
    if (at == std::string_view::npos)
      throw LipsyncError(where + ": " + inQuotes(letter) + ": expected one of the shape letters A B C D E F G H X");
    if (!name.is_string() || name.get<std::string>().find('/') == std::string::npos)
      throw LipsyncError(where + ": " + inQuotes(letter) + ": expected an envelope name \"Group/Envelope\"");
    names.names[at] = name.get<std::string>();
  }
  // Two shapes on one envelope would each overwrite the other's keys.
  for (std::size_t a = 0; a < names.names.size(); ++a)
    for (std::size_t b = a + 1; b < names.names.size(); ++b)
      if (names.names[a] == names.names[b])
        throw LipsyncError(where + ": " + inQuotes(names.names[a]) + " is named for two shapes, " + kShapeLetters[a] +
                           " and " + kShapeLetters[b] + "; each needs its own envelope");
  // Defaults count in the clash check: {"A": "Mouth/B"} alone is refused, since B still holds that
  // name.
  return names;
}

}  // namespace zq::lipsync
