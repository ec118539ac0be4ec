// The scene's items and its clock, shared by every service set. Services that attach
// more to an item (meshes, channel groups, ...) key it by the item's ID.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zq_types.h"

namespace zq {

enum class ItemKind { Object, Light, Camera, Null };

std::string_view toString(ItemKind kind);

struct Item {
  ZqItemID id = nullptr;
  std::string name;
  ItemKind kind = ItemKind::Null;
  std::array<double, 3> position{};  // item parameter 1
  std::array<double, 3> second{};    // item parameter 8 (the item's scale)
};

class Scene {
 public:
  // A new item at the end of the scene order. IDs are never reused.
  ZqItemID addItem(std::string name, ItemKind kind);
  // The item, or null for an ID the scene does not know (0 included).
  Item *item(ZqItemID id);
  const Item *item(ZqItemID id) const;
  // The item at `index` in scene order (an item keeps its place when renumbered).
  Item &at(std::size_t index) { return items_.at(index); }
  // The first item of that name, or null.
  Item *find(std::string_view name);
  // Every item, in scene order.
  const std::vector<Item> &items() const { return items_; }
  // Gives the item a new ID (the host renumbering items); false for an unknown item.
  bool renumber(ZqItemID oldId, ZqItemID newId);
  // An ID no item has had yet.
  ZqItemID freshId();

  double framesPerSecond = 30.0;
  std::int32_t firstFrame = 0;
  std::int32_t lastFrame = 60;
  std::int32_t frame = 0;  // the current frame
  double time() const { return frame / framesPerSecond; }

 private:
  std::vector<Item> items_;
  // Looked up for every item at every frame: by hash, not by a walk of the scene.
  std::unordered_map<ZqItemID, std::size_t> byId_;
  std::map<std::string, std::size_t, std::less<>> byName_;
  std::uintptr_t nextId_ = 0x1000;
};

}  // namespace zq
