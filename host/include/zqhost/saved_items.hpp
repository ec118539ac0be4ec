// What an instance wrote through its SaveStream: typed items and named sub-blocks, nested
// to any depth. This is the form instance data takes inside scene files.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zq {

// The least double that a float cannot hold: the largest float plus half its last step
// (anything smaller in size rounds to a finite float, this and beyond to an infinity).
inline constexpr double kPastFloat = 0x1.ffffffp127;

struct SavedItem;
using SavedItems = std::vector<SavedItem>;

struct SavedBlock {
  std::uint32_t id = 0;
  std::string token;
  SavedItems items;
  bool operator==(const SavedBlock &) const;
};

// One write: a run of integers, a run of floats, one text, or one sub-block.
struct SavedItem {
  std::variant<std::vector<std::int32_t>, std::vector<float>, std::string, SavedBlock> value;
  bool operator==(const SavedItem &) const;
};

// The scene-file form:
//   {"int": [1, 2]}  {"float": [0.1]}  {"text": "Mouth"}
//   {"block": "MorfForm", "id": "MFRM", "items": [ ... ]}
// An id of four printable characters is written as text, any other as a number. Floats
// are written with enough digits to come back bit for bit.
nlohmann::json toJson(const SavedItems &items);

// Reads the scene-file form; throws SceneFormatError naming the JSON path of what is
// wrong and what was expected. `where` is the path of `j` itself, e.g. "/items/2/data".
SavedItems savedItemsFromJson(const nlohmann::json &j, const std::string &where);

// "MFRM" for 0x4D46524D; the number otherwise.
std::string fourccText(std::uint32_t id);

}  // namespace zq
