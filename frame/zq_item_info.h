/* "ZQ Item Info 2": what the host knows about one item of the scene. An item ID the
 * host does not know (0 included) gives null. Every slot: [host thread, after activation]. */
#ifndef ZQ_ITEM_INFO_H
#define ZQ_ITEM_INFO_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_ITEM_INFO "ZQ Item Info 2"

typedef struct ItemInfo {
  void *reserved0;
  void *reserved1;
  void *reserved2;
  void *reserved3;
  void *reserved4;
  void *reserved5;
  void *reserved6;
  void *reserved7;
  /* slot 8: (item) gives the item's name, or null. The text is the host's and stays
   * valid until the item is renamed; a caller keeps a copy. */
  const char *(*name)(ZqItemID item);
  void *reserved9;
  void *reserved10;
  void *reserved11;
  void *reserved12;
  /* slot 13: (item) gives the item's own channel group, or null when it has none. The
   * group is the host's: a module may create channels and groups under it but never
   * destroys it. */
  ZqChanGroupID (*chanGroup)(ZqItemID item);
} ItemInfo;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(ItemInfo, name) == 32, "item name is slot 8");
ZQ_STATIC_ASSERT(offsetof(ItemInfo, chanGroup) == 52, "channel group is slot 13");
#endif

ZQ_EXTERN_C_END

#endif
