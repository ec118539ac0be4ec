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
  items_.push_back(std::move(it));
  return items_.back().id;
}

Item *Scene::item(ZqItemID id) {
  if (!id) return nullptr;
  for (auto &it : items_)
    if (it.id == id) return &it;
  return nullptr;
}

const Item *Scene::item(ZqItemID id) const { return const_cast<Scene *>(this)->item(id); }

Item *Scene::find(std::string_view name) {
  for (auto &it : items_)
    if (it.name == name) return &it;
  return nullptr;
}

bool Scene::renumber(ZqItemID oldId, ZqItemID newId) {
  Item *it = item(oldId);
  if (!it) return false;
  it->id = newId;
  return true;
}

}  // namespace zq
