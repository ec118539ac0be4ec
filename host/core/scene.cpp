/*
 * Keeps a scene's items in one list and finds them through two maps, from id and from name. The
 * maps hold positions rather than pointers, so adding items leaves their entries valid. A lookup
 * that finds nothing gives null.
 */
#include "zqhost/scene.hpp"

namespace zq {

std::string_view toString(ItemKind kind) {
  switch (kind) {
    case ItemKind::Object: return "object";
    case ItemKind::Light: return "light";
    case ItemKind::Camera: return "camera";
    case ItemKind::Null: return "null";
  }
  return "item";
}

ZqItemID Scene::freshId() {
  // IDs step by 16 from 0x1000, so a stray small integer is never mistaken for an item.
  nextId_ += 0x10;
  return reinterpret_cast<ZqItemID>(nextId_);
}

ZqItemID Scene::addItem(std::string name, ItemKind kind) {
  Item it;
  it.id = freshId();
  it.name = std::move(name);
  it.kind = kind;
  // items_.size() is the position the push_back below will give this item, so both maps must be
  // filled before it.
  byId_.emplace(it.id, items_.size());
  byName_.emplace(it.name, items_.size());  // the first of a name stays
  items_.push_back(std::move(it));
  return items_.back().id;
}

Item *Scene::item(ZqItemID id) {
  if (!id) return nullptr;
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &items_[found->second];
}

const Item *Scene::item(ZqItemID id) const { return const_cast<Scene *>(this)->item(id); }

Item *Scene::find(std::string_view name) {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &items_[found->second];
}

bool Scene::renumber(ZqItemID oldId, ZqItemID newId) {
  const auto found = byId_.find(oldId);
  if (found == byId_.end()) return false;
  const std::size_t index = found->second;
  byId_.erase(found);
  // Only the id entry moves: the position stays the same, so a lookup by name still reaches the
  // item.
  byId_[newId] = index;
  items_[index].id = newId;
  return true;
}

}  // namespace zq
