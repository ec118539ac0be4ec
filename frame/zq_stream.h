/* The save and load streams the host hands to an instance's save and load callbacks.
 *
 * Word 1 of each record is a data handle, passed as the first argument of every
 * operation. A stream is a sequence of typed items (32-bit integers, 32-bit floats,
 * texts) and named sub-blocks nested to any depth. Both records live only for the
 * duration of the save or load call they are handed to.
 * Every slot: [host thread, inside the instance's save or load]. */
#ifndef ZQ_STREAM_H
#define ZQ_STREAM_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

/* A sub-block's identifier (a four-character code) and its token text. A list of
 * descriptors for findBlock ends with an identifier of 0 and a null token. */
typedef struct BlockDescriptor {
  uint32_t id;
  const char *token;
} BlockDescriptor;

typedef void *ZqStreamData;

typedef struct SaveStream {
  int32_t mode;      /* word 0: the host's; not read by modules */
  ZqStreamData data; /* word 1: passed first to every operation */
  void *reserved2;
  void *reserved3;
  void *reserved4;
  /* slot 5: writes count 32-bit integers. [host thread, inside the instance's save] */
  void (*writeInts)(ZqStreamData data, const int32_t *values, int32_t count);
  void *reserved6;
  void *reserved7;
  void *reserved8;
  /* slot 9: writes count 32-bit floats. [host thread, inside the instance's save] */
  void (*writeFloats)(ZqStreamData data, const float *values, int32_t count);
  /* slot 10: writes a zero-terminated text (null writes the empty text).
   * [host thread, inside the instance's save] */
  void (*writeText)(ZqStreamData data, const char *text);
  void *reserved11;
  /* slot 12: opens a sub-block; the last argument is 0. Every begin needs its end.
   * [host thread, inside the instance's save] */
  void (*beginBlock)(ZqStreamData data, const BlockDescriptor *block, int32_t leaf);
  /* slot 13: closes the innermost open sub-block. [host thread, inside the instance's save] */
  void (*endBlock)(ZqStreamData data);
} SaveStream;

typedef struct LoadStream {
  int32_t mode;
  ZqStreamData data;
  void *reserved2;
  void *reserved3;
  void *reserved4;
  /* slot 5: reads up to count integers at the current position into values. What it
   * gives back is the host's own (this host gives how many were read; another may give
   * 0 for success, or nothing meaningful at all), so modules never rely on it. At the
   * end of the current block, or where the next item is not an integer, fewer elements
   * (down to none) are read; those not read are left as they were, so a module starts
   * each receiving variable from the value it should keep when nothing is there.
   * [host thread, inside the instance's load] */
  int32_t (*readInts)(ZqStreamData data, int32_t *values, int32_t count);
  void *reserved6;
  void *reserved7;
  void *reserved8;
  /* slot 9: as readInts, for floats. [host thread, inside the instance's load] */
  int32_t (*readFloats)(ZqStreamData data, float *values, int32_t count);
  /* slot 10: reads a text into a buffer of size bytes, cut to fit and always terminated
   * when size > 0. Where the next item is not a text the buffer is left untouched. What
   * it gives back is the host's own, as for readInts (this host gives the length stored,
   * or -1 when nothing was read). [host thread, inside the instance's load] */
  int32_t (*readText)(ZqStreamData data, char *buffer, int32_t size);
  void *reserved11;
  /* slot 12: enters a sub-block whose identifier is in the list (ended by id 0),
   * giving non-zero (this host: that identifier); gives 0 when none was entered. What a
   * miss passes over is the host's own: this host passes over items until such a block
   * and, finding none, stops at the end of the enclosing block; another may stay where
   * it was. [host thread, inside the instance's load] */
  uint32_t (*findBlock)(ZqStreamData data, const BlockDescriptor *list);
  /* slot 13: passes over what is left of the current sub-block and leaves it. Outside
   * any entered block it does nothing. [host thread, inside the instance's load] */
  void (*endBlock)(ZqStreamData data);
} LoadStream;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(SaveStream, data) == 4, "data handle is word 1");
ZQ_STATIC_ASSERT(offsetof(SaveStream, writeInts) == 20, "write integers is slot 5");
ZQ_STATIC_ASSERT(offsetof(SaveStream, writeFloats) == 36, "write floats is slot 9");
ZQ_STATIC_ASSERT(offsetof(SaveStream, writeText) == 40, "write text is slot 10");
ZQ_STATIC_ASSERT(offsetof(SaveStream, beginBlock) == 48, "begin block is slot 12");
ZQ_STATIC_ASSERT(offsetof(SaveStream, endBlock) == 52, "end block is slot 13");
ZQ_STATIC_ASSERT(offsetof(LoadStream, data) == 4, "data handle is word 1");
ZQ_STATIC_ASSERT(offsetof(LoadStream, readInts) == 20, "read integers is slot 5");
ZQ_STATIC_ASSERT(offsetof(LoadStream, readFloats) == 36, "read floats is slot 9");
ZQ_STATIC_ASSERT(offsetof(LoadStream, readText) == 40, "read text is slot 10");
ZQ_STATIC_ASSERT(offsetof(LoadStream, findBlock) == 48, "find block is slot 12");
ZQ_STATIC_ASSERT(offsetof(LoadStream, endBlock) == 52, "end block is slot 13");
ZQ_STATIC_ASSERT(sizeof(BlockDescriptor) == 8, "a descriptor is two words");
#endif

ZQ_EXTERN_C_END

#endif
