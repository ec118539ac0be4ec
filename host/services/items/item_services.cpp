// "ZQ Item Info 2": an item's name (from the scene) and its channel group (from the
// envelope service); and renumbering items across the services that key by item.
#include <cstdio>

#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/items.hpp"
#include "zqhost/mesh.hpp"

namespace zq {
namespace {

const char *itemName(ZqItemID item) {
  Host &host = Host::current();
  const Item *it = host.scene().item(item);
  const char *name = it ? it->name.c_str() : nullptr;
  host.trace().record(ZQ_ITEM_INFO, 8, {traced(item)}, traced(name));
  return name;
}

ZqChanGroupID itemChanGroup(ZqItemID item) {
  Host &host = Host::current();
  ZqChanGroupID group = host.set<EnvelopeServices>().itemGroup(item);
  host.trace().record(ZQ_ITEM_INFO, 13, {traced(item)}, traced(group));
  return group;
}

}  // namespace

void ItemServices::install(Host &host) {
  host_ = &host;
  table_.name = &itemName;
  table_.chanGroup = &itemChanGroup;
  host.services().add(ZQ_ITEM_INFO, &table_);
}

ItemChangeList ItemServices::renumber(ZqItemID oldId, ZqItemID newId) {
  if (!host_->scene().renumber(oldId, newId)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "renumber: no item %p in the scene", static_cast<const void *>(oldId));
    throw HostError(buf);
  }
  host_->set<MeshServices>().renumber(oldId, newId);
  host_->set<EnvelopeServices>().renumber(oldId, newId);
  ItemChangeList list;
  list.add(oldId, newId);
  return list;
}

void ItemServices::send(const HandlerInstance &handler, const ItemChangeList &list) { handler.changeID(list.data()); }

ZQ_HOST_SERVICE_SET(ItemServices);

}  // namespace zq
