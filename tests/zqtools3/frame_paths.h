/* Recovery-frame code written the way a module writes it (plain C, setjmp in the
 * function that owns the frame), for the tests to call. */
#ifndef ZQTOOLS3_TEST_FRAME_PATHS_H
#define ZQTOOLS3_TEST_FRAME_PATHS_H

#include "zqtools3.h"

ZQ_EXTERN_C_BEGIN

/* What the armed actions and the frames did, in order. */
typedef struct PathLog {
  int events[64]; /* action and frame marks, see below */
  int count;
} PathLog;

/* Marks written to a PathLog. Actions write their own arg (1..99). */
#define PATH_CAUGHT(depth) (1000 + (depth))  /* the frame at that depth caught */
#define PATH_GAVE_UP(depth) (2000 + (depth)) /* CkptPropogate gave 0 there */
#define PATH_RETRIED(depth) (3000 + (depth)) /* CkptPropogate gave non-zero there */
#define PATH_ENDED(depth) (4000 + (depth))   /* CkptEnd at that depth */

/* Opens `depth` nested frames (1 = outermost); frame d arms one action that logs
 * 10 * d + 1, then opens frame d + 1; the innermost frame arms `actions` actions logging
 * 1, 2, ... and then allocates `size` bytes and frees them again. Each frame closes
 * with CkptEnd on the normal way out. Gives the depth whose frame gave up (0 when the
 * allocation went through). */
int32_t NestedAlloc(PathLog *log, int depth, int actions, size_t size);

/* One frame that allocates `count` blocks of `size` bytes into blocks[], retrying the
 * body whenever CkptPropogate says so (freeing what the attempt got before a failure, by
 * an armed action per block). Gives 1 when all were allocated (the caller frees them),
 * 0 when the frame gave up; *attempts counts the runs of the body. */
int32_t AllocAll(void **blocks, int count, size_t size, int *attempts);

/* Makes a titled window inside a frame, arming its destruction right after WObjCreate
 * so that a failure later in the frame leaves no half-made window. Gives the window, or
 * null when the frame gave up. */
ZqWindowID MakeTitledWindow(const char *title);

ZQ_EXTERN_C_END

#endif
