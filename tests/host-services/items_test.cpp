// "ZQ Item Info 2" and the item-ID change lists.
#include <gtest/gtest.h>

#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/items.hpp"
#include "zqhost/mesh.hpp"

namespace {

// An item has no channel group until the host gives it one; before that chanGroup returns null, as
// name does for a null item.
TEST(ItemInfo, NamesAndChannelGroups) {
  zq::Host host;
  auto *info = static_cast<ItemInfo *>(host.services().lookup(ZQ_ITEM_INFO));
  ASSERT_NE(info, nullptr);
  ZqItemID face = host.scene().addItem("Face", zq::ItemKind::Object);
  EXPECT_STREQ(info->name(face), "Face");
  EXPECT_EQ(info->name(nullptr), nullptr);
  EXPECT_EQ(info->chanGroup(face), nullptr);
  ZqChanGroupID own = host.set<zq::EnvelopeServices>().giveItemGroup(face, "Face");
  EXPECT_EQ(info->chanGroup(face), own);
}

TEST(ItemChanges, ListsEndWithANullOldItem) {
  zq::ItemChangeList empty;
  EXPECT_EQ(empty.pairs(), 0u);
  EXPECT_EQ(empty.data()[0], nullptr);
  // Made-up handles are enough, since the test only compares the stored values.
  auto a = reinterpret_cast<ZqItemID>(0x1010), b = reinterpret_cast<ZqItemID>(0x1020);
  zq::ItemChangeList list;
  // changed(a) stores the pair a, a and add(a, b) stores a, b. Two pairs fill words 0 to 3, and
  // the null that ends the list is word 4.
  list.changed(a).add(a, b);
  ASSERT_EQ(list.pairs(), 2u);
  const ZqItemID *w = list.data();
  EXPECT_EQ(w[0], a);
  EXPECT_EQ(w[1], a);
  EXPECT_EQ(w[2], a);
  EXPECT_EQ(w[3], b);
  EXPECT_EQ(w[4], nullptr);
}

TEST(ItemChanges, RenumberingMovesMeshesAndGroups) {
  zq::Host host;
  ZqItemID face = host.scene().addItem("Face", zq::ItemKind::Object);
  zq::MeshData mesh;
  mesh.points.resize(1);
  host.set<zq::MeshServices>().setMesh(face, mesh);
  ZqChanGroupID own = host.set<zq::EnvelopeServices>().giveItemGroup(face, "Face");
  ZqItemID fresh = host.scene().freshId();
  // Mesh and group must follow the item to its new ID. The group keeps its own handle, so a module
  // holding it is not affected.
  zq::ItemChangeList list = host.set<zq::ItemServices>().renumber(face, fresh);
  EXPECT_EQ(list.data()[0], face);
  EXPECT_EQ(list.data()[1], fresh);
  EXPECT_TRUE(host.set<zq::MeshServices>().hasMesh(fresh));
  EXPECT_FALSE(host.set<zq::MeshServices>().hasMesh(face));
  EXPECT_EQ(host.set<zq::EnvelopeServices>().itemGroup(fresh), own);
  // The same renumbering cannot be done twice: the second attempt throws.
  EXPECT_THROW(host.set<zq::ItemServices>().renumber(face, fresh), zq::HostError);
}

}  // namespace
