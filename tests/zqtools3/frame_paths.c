/*
 * Runs allocations and widget calls inside recovery frames, so that tests can follow what happens
 * when one fails. Each frame is opened with CkptBeginBuf and followed at once by setjmp; a failure
 * runs the frame's armed actions and then returns there with a non-zero value. CkptPropogate then
 * decides: on 0 the frame is already closed and the function leaves, otherwise it is still open
 * and needs CkptEnd. Records passed to armed actions are locals of the function that owns the
 * frame, so they live as long as the frame can use them.
 */
#include "frame_paths.h"

/* Marks beyond the capacity of the log are dropped, so count never passes the end of events. */
static void Note(PathLog *log, int event) {
  if (log->count < (int)(sizeof log->events / sizeof log->events[0])) {
    log->events[log->count++] = event;
  }
}

/* Armed actions get a small record: the log and the mark to write. */
typedef struct Mark {
  PathLog *log;
  int value;
} Mark;

static void LogMark(void *arg) {
  Mark *mark = (Mark *)arg;
  Note(mark->log, mark->value);
}

static int32_t Level(PathLog *log, int level, int depth, int actions, size_t size) {
  Mark marks[16];
  Mark own;
  /* Volatile because it changes after setjmp; an ordinary local could lose its value when a
     failure jumps back. */
  volatile int32_t inner = 0;
  int i;
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    Note(log, PATH_CAUGHT(level));
    if (!CkptPropogate()) {
      Note(log, PATH_GAVE_UP(level));
      return level;
    }
    Note(log, PATH_RETRIED(level));
    CkptEnd();
    Note(log, PATH_ENDED(level));
    return 0;
  }
  if (level < depth) {
    own.log = log;
    own.value = 10 * level + 1;
    CkptArm(LogMark, &own, 0);
    inner = Level(log, level + 1, depth, actions, size);
  } else {
    for (i = 0; i < actions && i < 16; ++i) {
      marks[i].log = log;
      marks[i].value = i + 1;
      CkptArm(LogMark, &marks[i], 0);
    }
    /* A failing StdAlloc does not return, so FreeHeap is then skipped and control reappears at
       this level's setjmp. */
    FreeHeap(StdAlloc(size), size);
  }
  CkptEnd();
  Note(log, PATH_ENDED(level));
  return inner;
}

int32_t NestedAlloc(PathLog *log, int depth, int actions, size_t size) { return Level(log, 1, depth, actions, size); }

typedef struct Held {
  void **slot;
  size_t size;
} Held;

static void FreeHeld(void *arg) {
  Held *held = (Held *)arg;
  FreeHeap(*held->slot, held->size);
  *held->slot = 0;
}

int32_t AllocAll(void **blocks, int count, size_t size, int *attempts) {
  Held held[32];
  volatile int i;
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    /* A non-zero answer falls through into the body, which starts again from block 0 in the same
       frame. */
    if (!CkptPropogate()) return 0;
  }
  ++*attempts;
  for (i = 0; i < count && i < 32; ++i) {
    blocks[i] = StdAlloc(size);
    held[i].slot = &blocks[i];
    held[i].size = size;
    /* Armed only after the block exists, so a failure at block 2 frees blocks 0 and 1 and nothing
       else. */
    CkptArm(FreeHeld, &held[i], 0);
  }
  CkptEnd();
  return 1;
}

static void DestroyWindowAction(void *window) { WObjDestroy((ZqWindowID)window); }

ZqWindowID MakeTitledWindow(const char *title) {
  ZqWindowID window;
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    if (!CkptPropogate()) return 0;
  }
  window = WObjCreate(0);
  CkptArm(DestroyWindowAction, window, 0);
  WObjSetTitle(window, title);
  WModFrameType(window, 4);
  CkptEnd();
  return window;
}
