// "ZQ Item Info 2" (item names and channel groups) and the item-ID change lists the
// host sends to displacement handlers when items are renumbered or changed.
#pragma once

#include <utility>
#include <vector>

#include "zq_item_info.h"
#include "zq_module.h"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"

namespace zq {

// A change list as a handler's item hook gets it: (old, new) pairs, ended by a pair
// whose old item is null. A pair whose two items are equal says the item itself
// changed (its mesh was edited); a pair of two different items says it was renumbered.
class ItemChangeList {
 public:
  ItemChangeList() { words_ = {nullptr, nullptr}; }
  ItemChangeList &add(ZqItemID oldId, ZqItemID newId) {
    words_.insert(words_.end() - 2, {oldId, newId});
    return *this;
  }
  ItemChangeList &changed(ZqItemID item) { return add(item, item); }
  const ZqItemID *data() const { return words_.data(); }
  std::size_t pairs() const { return words_.size() / 2 - 1; }

 private:
  std::vector<ZqItemID> words_;
};

class ItemServices final : public ServiceSet {
 public:
  void install(Host &host) override;

  // Renumbers an item in the scene and in every service that keys by item (meshes,
  // channel groups) and gives the list to send. Throws HostError for an unknown item.
  ItemChangeList renumber(ZqItemID oldId, ZqItemID newId);

  // Sends a change list to a handler instance through its item hook (slot 1), as the
  // host does after renumbering or editing items (the proxy records it in the trace).
  static void send(const HandlerInstance &handler, const ItemChangeList &list);

 private:
  Host *host_ = nullptr;
  ItemInfo table_{};
};

}  // namespace zq
