/*
 * Turns a tree of saved items into JSON and back. Each item becomes an object whose key, int,
 * float, text or block, tells its type, and a block nests its own items, so toJson and
 * savedItemsFromJson both recurse. Reading checks types and ranges as it goes and throws a
 * SceneFormatError that carries the path to the faulty element. The comparison of items is defined
 * here too, because floats need their own rule.
 */
#include "zqhost/saved_items.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "zqhost/errors.hpp"

namespace zq {

using nlohmann::json;

// Comparing the nested items leads back to SavedItem's operator, so the rule for floats holds at
// every depth.
bool SavedBlock::operator==(const SavedBlock &) const = default;

bool SavedItem::operator==(const SavedItem &o) const {
  // Floats compare by bits, so that a NaN saved is a NaN loaded.
  if (const auto *a = std::get_if<std::vector<float>>(&value)) {
    const auto *b = std::get_if<std::vector<float>>(&o.value);
    if (!b || a->size() != b->size()) return false;
    // By bits, 0.0 and -0.0 count as different although == would call them equal.
    for (std::size_t i = 0; i < a->size(); ++i)
      if (std::memcmp(&(*a)[i], &(*b)[i], sizeof(float)) != 0) return false;
    return true;
  }
  // The variant's own comparison first requires both sides to hold the same type, so floats on the
  // other side alone give false here.
  return value == o.value;
}

// Reads the id from its highest byte down: 0x54455354 gives "TEST". One byte outside printable
// ASCII, 0x20 to 0x7E, turns the whole result into the decimal number instead.
std::string fourccText(std::uint32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((id >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::to_string(id);
    s += c;
  }
  return s;
}

namespace {

// Floats that JSON numbers cannot hold (infinities, NaN) are written as texts.
json floatToJson(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Every float is exactly representable as a double, so widening loses nothing.
  return static_cast<double>(f);
}

float floatFromJson(const json &j, const std::string &where) {
  if (j.is_number()) {
    // A number past a float's range would become an infinity no one wrote.
    const double v = j.get<double>();
    // The bound is tested on the double, before the cast, because the float alone could no longer
    // tell an overflow from an infinity that was asked for as text.
    if (std::isfinite(v) && std::fabs(v) < kPastFloat) return static_cast<float>(v);
    throw SceneFormatError(where,
                           "expected a number a single-precision float holds (at most 3.4028235e+38 in size; "
                           "\"inf\", \"-inf\" and \"nan\" as texts)");
  }
  if (j.is_string()) {
    const auto &s = j.get_ref<const std::string &>();
    if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
  }
  throw SceneFormatError(where, "expected a number (or \"nan\", \"inf\", \"-inf\")");
}

std::uint32_t idFromJson(const json &j, const std::string &where) {
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= 0xFFFFFFFFu)
    return static_cast<std::uint32_t>(j.get<std::uint64_t>());
  if (j.is_string() && j.get_ref<const std::string &>().size() == 4) {
    const auto &s = j.get_ref<const std::string &>();
    // The first character lands in the highest byte, the order fourccText reads. The cast to
    // unsigned char keeps a byte above 0x7F from being sign-extended over the other characters.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
  }
  throw SceneFormatError(where, "expected a block id: four characters or a 32-bit number");
}

const json &member(const json &j, const char *key, const std::string &where) {
  auto it = j.find(key);
  if (it == j.end()) throw SceneFormatError(where, std::string("expected a member \"") + key + "\"");
  return *it;
}

}  // namespace

json toJson(const SavedItems &items) {
  json out = json::array();
  for (const auto &item : items) {
    if (const auto *ints = std::get_if<std::vector<std::int32_t>>(&item.value)) {
      out.push_back({{"int", *ints}});
    } else if (const auto *floats = std::get_if<std::vector<float>>(&item.value)) {
      json values = json::array();
      for (float f : *floats) values.push_back(floatToJson(f));
      out.push_back({{"float", std::move(values)}});
    } else if (const auto *text = std::get_if<std::string>(&item.value)) {
      out.push_back({{"text", *text}});
    } else {
      const auto &b = std::get<SavedBlock>(item.value);
      std::string id = fourccText(b.id);
      json idJson = id.size() == 4 ? json(id) : json(b.id);
      out.push_back({{"block", b.token}, {"id", idJson}, {"items", toJson(b.items)}});
    }
  }
  return out;
}

SavedItems savedItemsFromJson(const json &j, const std::string &where) {
  if (!j.is_array()) throw SceneFormatError(where, "expected an array of saved items");
  SavedItems items;
  for (std::size_t i = 0; i < j.size(); ++i) {
    const json &e = j[i];
    // Grows with each level, so an error in the first integer of the third item is reported at
    // where + "/2/int/0".
    const std::string at = where + "/" + std::to_string(i);
    if (!e.is_object() || e.empty())
      throw SceneFormatError(at, "expected an object with \"int\", \"float\", \"text\" or \"block\"");
    // The keys are tried in the order int, float, text, block. The first one present decides the
    // type, and further members of the object are ignored. An empty array is accepted and gives an
    // item with no values.
    if (auto it = e.find("int"); it != e.end()) {
      if (!it->is_array()) throw SceneFormatError(at + "/int", "expected an array of integers");
      std::vector<std::int32_t> v;
      for (std::size_t k = 0; k < it->size(); ++k) {
        const json &n = (*it)[k];
        if (!n.is_number_integer() || n.get<std::int64_t>() < INT32_MIN || n.get<std::int64_t>() > INT32_MAX)
          throw SceneFormatError(at + "/int/" + std::to_string(k), "expected a 32-bit integer");
        v.push_back(static_cast<std::int32_t>(n.get<std::int64_t>()));
      }
      items.push_back({std::move(v)});
    } else if (auto it = e.find("float"); it != e.end()) {
      if (!it->is_array()) throw SceneFormatError(at + "/float", "expected an array of numbers");
      std::vector<float> v;
      for (std::size_t k = 0; k < it->size(); ++k)
        v.push_back(floatFromJson((*it)[k], at + "/float/" + std::to_string(k)));
      items.push_back({std::move(v)});
    } else if (auto it = e.find("text"); it != e.end()) {
      if (!it->is_string()) throw SceneFormatError(at + "/text", "expected a text");
      items.push_back({it->get<std::string>()});
    } else if (auto it = e.find("block"); it != e.end()) {
      if (!it->is_string()) throw SceneFormatError(at + "/block", "expected the block's token text");
      SavedBlock b;
      b.token = it->get<std::string>();
      b.id = idFromJson(member(e, "id", at), at + "/id");
      auto inner = e.find("items");
      // A block without "items" is an empty block, while its "id" is required. The recursion
      // applies the same checks to the inner array.
      if (inner != e.end()) b.items = savedItemsFromJson(*inner, at + "/items");
      items.push_back({std::move(b)});
    } else {
      throw SceneFormatError(at, "expected an object with \"int\", \"float\", \"text\" or \"block\"");
    }
  }
  return items;
}

}  // namespace zq
