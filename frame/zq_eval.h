/* The records the host hands to handler evaluations: a point to displace, a channel
 * sample, an item at a time, and a rendered image. Each lives only for the duration of
 * the evaluation call it is handed to. A PointAccess is handed on a worker thread (its
 * handler's evaluate runs on several at once, one accessor each); the other records and
 * every operation in them are the host thread's. */
#ifndef ZQ_EVAL_H
#define ZQ_EVAL_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

struct MeshAccessor;

/* One point of an object, handed to a displacement handler's evaluate. */
typedef struct PointAccess {
  double restPos[3];               /* bytes 0-23: the point's position in the mesh */
  double pos[3];                   /* bytes 24-47: the position the handler adds to */
  ZqPointID point;                 /* byte 48: the point, as the mesh accessor knows it */
  const struct MeshAccessor *mesh; /* byte 52: the object's mesh accessor, or null. The host
                                      gives each concurrent evaluation its own accessor.
                                      [worker threads: this worker's own] */
} PointAccess;

/* One channel sample, handed to a channel handler's evaluate. */
typedef struct ChannelEvalRecord {
  ZqChannelID channel; /* bytes 0-3: passed back to setValue */
  int32_t frame;       /* bytes 4-7 */
  double time;         /* bytes 8-15: seconds */
  double value;        /* bytes 16-23: the channel's incoming value */
  void *reserved24;    /* bytes 24-27 */
  /* bytes 28-31: delivers the handler's result for the channel. [host thread, inside the
   * evaluate it was handed to] */
  void (*setValue)(ZqChannelID channel, double value);
} ChannelEvalRecord;

/* Item parameters a motion handler reads and writes. */
#define ZQ_ITEM_PARAM_POSITION 1
#define ZQ_ITEM_PARAM_SECOND 8

/* One item at one time, handed to an item-motion handler's evaluate. Both operations act
 * on the item being evaluated. */
typedef struct MotionEvalRecord {
  ZqItemID item; /* bytes 0-3: the item being moved */
  int32_t frame; /* bytes 4-7 */
  double time;   /* bytes 8-15: seconds */
  /* word 4: fills vector with the parameter's value at time. [host thread, inside
   * evaluate] */
  void (*getParam)(int32_t param, double time, double vector[3]);
  /* word 5: sets the parameter for this evaluation. [host thread, inside evaluate] */
  void (*setParam)(int32_t param, const double vector[3]);
} MotionEvalRecord;

/* Buffer codes for FilterEvalRecord.getLine. */
#define ZQ_BUFFER_RED 32
#define ZQ_BUFFER_GREEN 33
#define ZQ_BUFFER_BLUE 34
#define ZQ_BUFFER_ALPHA 35

/* One rendered image, handed to an image filter's process. */
typedef struct FilterEvalRecord {
  int32_t width;       /* bytes 0-3: pixels per row */
  int32_t height;      /* bytes 4-7: rows */
  int32_t frame;       /* bytes 8-11 */
  int32_t reserved[5]; /* bytes 12-31 */
  /* word 8: the input row of one buffer, one float per pixel, or null when the image
   * has no such buffer. Valid until the filter returns. [host thread, inside process] */
  const float *(*getLine)(int32_t buffer, int32_t row);
  /* word 9: writes an output pixel's red, green and blue. [host thread, inside process] */
  void (*setRGB)(int32_t x, int32_t y, const float rgb[3]);
  /* word 10: writes an output pixel's alpha. [host thread, inside process] */
  void (*setAlpha)(int32_t x, int32_t y, float alpha);
} FilterEvalRecord;

/* The texture-evaluation record handed to "Texture Functions" evaluate (slot 10). A
 * module starts it zero-filled with the ones below set, and writes only the members named
 * here; the host reads it and never writes it. */
typedef struct SamplePoint {
  double wPos[3];      /* bytes 0-23: first sample position */
  double oPos[3];      /* bytes 24-47: second sample position */
  double size[3];      /* bytes 48-71: 1.0, 1.0, 1.0 */
  double wNorm[3];     /* bytes 72-95: first unit vector (1.0 in the axis component) */
  double oNorm[3];     /* bytes 96-119: second unit vector */
  double zero120[4];   /* bytes 120-151 */
  double axisCoord;    /* bytes 152-159: the coordinate along the axis */
  double spotSize;     /* bytes 160-167 */
  double zero168[5];   /* bytes 168-207 */
  double xfrm[9];      /* bytes 208-279: 1.0 at elements 0, 3, 6 */
  double ixfrm[9];     /* bytes 280-351: 1.0 at elements 0, 3, 6 */
  uint8_t zero352[44]; /* bytes 352-395 */
  int32_t axis;        /* bytes 396-399 */
  int32_t sampleAxis;  /* bytes 400-403 */
  uint8_t zero404[28]; /* bytes 404-431 */
} SamplePoint;

/* The output buffer of "Texture Functions" evaluate (slot 10, zq_texture.h) holds this
 * many doubles. The host's evaluate writes at most this many: a scalar texture writes
 * element 0, a colour texture elements 0 to 2 (red, green, blue), and element 3 is kept
 * for the host. A caller that hands over a buffer of this size is sure that no other value
 * of its own is changed by the call; a smaller buffer is a fault of the caller. */
#define ZQ_TEXTURE_OUTPUT_DOUBLES 4

ZQ_STATIC_ASSERT(sizeof(SamplePoint) == 432, "SamplePoint is 432 bytes");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, oPos) == 24, "second position at 24");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, size) == 48, "ones at 48");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, wNorm) == 72, "first unit vector at 72");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, oNorm) == 96, "second unit vector at 96");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, axisCoord) == 152, "along-axis coordinate at 152");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, spotSize) == 160, "bytes 160-167");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, xfrm) == 208, "first matrix at 208");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, ixfrm) == 280, "second matrix at 280");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, axis) == 396, "axis at 396");
ZQ_STATIC_ASSERT(offsetof(SamplePoint, sampleAxis) == 400, "axis again at 400");

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(PointAccess, pos) == 24, "position at byte 24");
ZQ_STATIC_ASSERT(offsetof(PointAccess, point) == 48, "point ID at byte 48");
ZQ_STATIC_ASSERT(offsetof(PointAccess, mesh) == 52, "mesh accessor at byte 52");
ZQ_STATIC_ASSERT(offsetof(ChannelEvalRecord, frame) == 4, "frame at byte 4");
ZQ_STATIC_ASSERT(offsetof(ChannelEvalRecord, time) == 8, "time at byte 8");
ZQ_STATIC_ASSERT(offsetof(ChannelEvalRecord, value) == 16, "value at byte 16");
ZQ_STATIC_ASSERT(offsetof(ChannelEvalRecord, setValue) == 28, "setValue at byte 28");
ZQ_STATIC_ASSERT(offsetof(MotionEvalRecord, time) == 8, "time at byte 8");
ZQ_STATIC_ASSERT(offsetof(MotionEvalRecord, getParam) == 16, "getParam is word 4");
ZQ_STATIC_ASSERT(offsetof(MotionEvalRecord, setParam) == 20, "setParam is word 5");
ZQ_STATIC_ASSERT(offsetof(FilterEvalRecord, frame) == 8, "frame at byte 8");
ZQ_STATIC_ASSERT(offsetof(FilterEvalRecord, getLine) == 32, "getLine is word 8");
ZQ_STATIC_ASSERT(offsetof(FilterEvalRecord, setRGB) == 36, "setRGB is word 9");
ZQ_STATIC_ASSERT(offsetof(FilterEvalRecord, setAlpha) == 40, "setAlpha is word 10");
#endif

ZQ_EXTERN_C_END

#endif
