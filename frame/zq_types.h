/* Basic types shared by every host record and service table.
 *
 * The host ABI is a run of 32-bit words on a 32-bit machine. On a 64-bit build a word that
 * holds an address, a function or a host handle is pointer-sized; a word that holds an
 * integer keeps its integer type; doubles stay doubles. Host handles are opaque and
 * distinct pointer types, so that an envelope passed where a channel group belongs does
 * not compile. A null handle means "none".
 *
 * Call tags. Every slot of a host record or service table ends its comment with a tag
 * that says on which thread and in which state it is called:
 *   [host thread]     from the host's one thread, one call at a time; the thread that owns
 *                     the scene and its modules (and runs the toolkit's event dispatch)
 *   [worker threads]  from several of the host's worker threads at once, each with its own
 *                     record and mesh accessor; only displacement evaluate runs so, and it
 *                     calls nothing but its own point's accessor
 *   [after activation], [after create], [inside a recovery frame], [inside load/save] ...
 *                     the state the host or the module is in when the call is made
 * A service slot a module calls carries the tag of the callback it is called from: every
 * service is called on the host thread, except the mesh accessor a worker was handed. */
#ifndef ZQ_TYPES_H
#define ZQ_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZQ_EXTERN_C_BEGIN extern "C" {
#define ZQ_EXTERN_C_END }
#define ZQ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZQ_EXTERN_C_BEGIN
#define ZQ_EXTERN_C_END
#define ZQ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* True on an ILP32 build, where the byte offsets fixed by the host ABI are checked. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define ZQ_ILP32 1
#else
#define ZQ_ILP32 0
#endif

ZQ_EXTERN_C_BEGIN

typedef struct ZqItem_ *ZqItemID;               /* a scene item (object, light, camera, null) */
typedef struct ZqEnvelope_ *ZqEnvelopeID;       /* an animation envelope */
typedef struct ZqChannelGroup_ *ZqChanGroupID;  /* a channel group holding envelopes */
typedef struct ZqChannel_ *ZqChannelID;         /* an animation channel driven by a handler */
typedef struct ZqVertexMap_ *ZqVMapID;          /* a vertex map of an object's mesh */
typedef struct ZqPoint_ *ZqPointID;             /* a point of an object's mesh */
typedef struct ZqTexture_ *ZqTextureID;         /* a procedural texture */
typedef struct ZqEditorEntry_ *ZqEditorEntryID; /* a client entry of the texture editor */
typedef struct ZqXPanel_ *ZqXPanelID;           /* a value panel of the "ZQXPanel" service */
typedef struct ZqPanel_ *ZqPanelID;             /* a panel of the "ZQPanelServices" service */
typedef struct ZqControl_ *ZqControlID;         /* a control on a "ZQPanelServices" panel */

/* The number of elements of a static array, as an int (activation plans count their
 * requests with it). */
#define ZQ_COUNT_OF(array) ((int)(sizeof(array) / sizeof((array)[0])))

/* Four-character codes: the first character in the high byte, so MORF is 0x4D4F5246. */
#define ZQ_FOURCC(a, b, c, d)                                                                  \
  ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | \
   (uint32_t)(uint8_t)(d))

ZQ_EXTERN_C_END

#endif
