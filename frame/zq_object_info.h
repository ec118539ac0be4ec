/* "ZQ Object Info 2" and the mesh accessor it gives.
 *
 * A mesh accessor is a table of operations on one object's mesh; every operation takes
 * the accessor itself first. It holds one selected vertex map, which the value read
 * works on. Modules only read the table, so it is handed to them const; the selection
 * is the host's own state behind it, which the select operations change. The accessor is the host's; it stays valid as long as the object exists and
 * follows the object's current mesh (a mesh edit drops the selection). Each concurrent
 * evaluation gets an accessor of its own, so selecting a map in one never disturbs
 * another. The point and map operations are called per point and per map: they cost
 * one indirect call and look nothing up by name.
 *
 * Point IDs are the host's opaque handles of the mesh's points; map handles the host's
 * handles of its vertex maps, valid until the map is removed from the mesh.
 *
 * The accessor's slots: [host thread] with an accessor from slot 5, [worker threads] with
 * the accessor a PointAccess carries, each worker on its own. ObjectInfo's slot 5:
 * [host thread, after activation]. */
#ifndef ZQ_OBJECT_INFO_H
#define ZQ_OBJECT_INFO_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_OBJECT_INFO "ZQ Object Info 2"

struct MeshAccessor;

/* A point scan's callback: (the caller's data, a point) gives 0 to go on, anything else
 * to stop the scan there. */
typedef int32_t (*MeshPointScanFunc)(void *data, ZqPointID point);

typedef struct MeshAccessor {
  void *hostData; /* slot 0: the host's own; modules never read it */
  void *reserved1;
  /* slot 2: (accessor) gives the number of points of the mesh. */
  int32_t (*numPoints)(const struct MeshAccessor *mesh);
  void *reserved3;
  /* slot 4: (accessor, callback, data) calls callback(data, point) for each point in
   * mesh order and stops at the first non-zero result, which it gives; 0 when every
   * call gave 0 (or the mesh has no point). The callback runs on the caller's thread. */
  int32_t (*scanPoints)(const struct MeshAccessor *mesh, MeshPointScanFunc callback, void *data);
  void *reserved5;
  void *reserved6;
  void *reserved7;
  /* slot 8: (accessor, type, name) selects the mesh's map of that type and name and
   * gives its handle; gives null and leaves no map selected when the mesh has none. */
  ZqVMapID (*selectVMap)(const struct MeshAccessor *mesh, uint32_t type, const char *name);
  /* slot 9: (accessor, map handle) selects that map: 0 when selected; negative, with no
   * map selected, for a null handle, a removed map or a map of another mesh. O(1). */
  int32_t (*selectVMapByHandle)(const struct MeshAccessor *mesh, ZqVMapID map);
  /* slot 10: (accessor, point, values) gives 1 and writes the selected map's value at
   * the point (as many floats as the map's dimension: three for a MORF map) when the
   * point has a value in it; gives 0 and writes nothing when it has none, no map is
   * selected or the point is not of this mesh. O(1). */
  int32_t (*pointVGet)(const struct MeshAccessor *mesh, ZqPointID point, float *values);
} MeshAccessor;

typedef struct ObjectInfo {
  void *reserved0;
  void *reserved1;
  void *reserved2;
  void *reserved3;
  void *reserved4;
  /* slot 5: (object item, 0) gives the object's mesh accessor, or null for an item that
   * is not an object with a mesh. The same accessor for every call on one object. */
  const MeshAccessor *(*meshInfo)(ZqItemID item, int32_t mode);
} ObjectInfo;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(MeshAccessor, scanPoints) == 16, "scan points is slot 4");
ZQ_STATIC_ASSERT(offsetof(MeshAccessor, selectVMap) == 32, "select by name is slot 8");
ZQ_STATIC_ASSERT(offsetof(MeshAccessor, selectVMapByHandle) == 36, "select by handle is slot 9");
ZQ_STATIC_ASSERT(offsetof(MeshAccessor, pointVGet) == 40, "value at a point is slot 10");
ZQ_STATIC_ASSERT(offsetof(ObjectInfo, meshInfo) == 20, "mesh accessor is slot 5");
#endif

ZQ_EXTERN_C_END

#endif
