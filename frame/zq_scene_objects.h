/* "Scene Objects": what the scene holds across all of its objects.
 *
 * The scene's vertex maps of one type form one list: every object item in scene order,
 * each object's maps of that type in the order its mesh holds them, every name once (two
 * objects with a map of the same name share one entry). The list changes only when a
 * mesh is edited or an object is added, never during an evaluation.
 * Every slot: [host thread, after activation]. */
#ifndef ZQ_SCENE_OBJECTS_H
#define ZQ_SCENE_OBJECTS_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_SCENE_OBJECTS "Scene Objects"

/* Vertex map types used by our modules. */
#define ZQ_VMAP_MORF ZQ_FOURCC('M', 'O', 'R', 'F') /* morph offsets: three floats a point */

typedef struct SceneObjects {
  void *reserved0;
  void *reserved1;
  void *reserved2;
  void *reserved3;
  void *reserved4;
  void *reserved5;
  /* slot 6: (type) gives how many maps of that type the scene list holds; 0 for none. */
  int32_t (*numVMaps)(uint32_t type);
  /* slot 7: (type, index) gives the name of map number index of that type's list, or
   * null for an index outside 0 .. numVMaps - 1. The text is the host's; it stays valid
   * until the scene's maps change, so a caller keeps a copy. */
  const char *(*vmapName)(uint32_t type, int32_t index);
} SceneObjects;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(SceneObjects, numVMaps) == 24, "count maps is slot 6");
ZQ_STATIC_ASSERT(offsetof(SceneObjects, vmapName) == 28, "map name is slot 7");
#endif

ZQ_EXTERN_C_END

#endif
