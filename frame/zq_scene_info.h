/* "ZQSCENEINFO_GLOBAL": a record (not a table) describing the open scene. The lookup
 * gives the host's record, current at the moment of the lookup; a caller reads what it
 * needs at once and looks the record up again next time, since the host rewrites it
 * whenever the scene changes. Never written by modules. [host thread, after activation]
 *
 * On a 32-bit host the record is a run of 32-bit words; the frames per second sit at
 * words 10 and 11 as one double. */
#ifndef ZQ_SCENE_INFO_H
#define ZQ_SCENE_INFO_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_SCENE_INFO "ZQSCENEINFO_GLOBAL"

typedef struct SceneInfo {
  const char *name;     /* word 0: the scene's name; "" when it has none */
  const char *fileName; /* word 1: the file it was read from or saved to; "" if none */
  int32_t itemCount;    /* word 2: items in the scene */
  int32_t objectCount;  /* word 3: object items */
  int32_t reserved4;
  int32_t reserved5;
  int32_t firstFrame;     /* word 6: the scene's frame range, inclusive */
  int32_t lastFrame;      /* word 7 */
  int32_t frameStep;      /* word 8: frames between two rendered frames; 1 */
  int32_t currentFrame;   /* word 9: the frame the scene is at */
  double framesPerSecond; /* words 10 and 11 */
} SceneInfo;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(SceneInfo, currentFrame) == 36, "current frame is word 9");
ZQ_STATIC_ASSERT(offsetof(SceneInfo, framesPerSecond) == 40,
                 "frames per second at words 10 and 11");
ZQ_STATIC_ASSERT(sizeof(SceneInfo) == 48, "SceneInfo is twelve words");
#endif

ZQ_EXTERN_C_END

#endif
