/* The module record, the server table and the records an activation fills.
 *
 * A module exports exactly one symbol, _mod_descrip, a ModuleRecord. The host reads it after
 * loading the library, calls startup once, activates servers by class and server name as
 * often as it needs them, and calls shutdown before unloading. */
#ifndef ZQ_MODULE_H
#define ZQ_MODULE_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_MODULE_SYNC_WORD 0x04121994u
#define ZQ_MODULE_RECORD_VERSION 3u
#define ZQ_MODULE_SYSTEM_VERSION 0x00000300u

/* The only host version an activation accepts. */
#define ZQ_HOST_VERSION 4

/* Activation results. */
#define ZQ_ACTIVATE_READY 0       /* the server is ready; the record is filled */
#define ZQ_ACTIVATE_BAD_VERSION 1 /* the host's version is not ZQ_HOST_VERSION; nothing done */
#define ZQ_ACTIVATE_MISSING 2     /* a required service is missing; the record is untouched */

/* Results of a handler's flags slot. The host reads them; what the bits mean to it is its
 * own, so a handler gives the value its class is expected to give. */
#define ZQ_HANDLER_FLAGS_NONE 0u       /* channel, item-motion and image-filter handlers */
#define ZQ_DISPLACEMENT_FLAGS_MIXER 2u /* the host's expected value for a morph mixer */

/* Host class names. */
#define ZQ_CLASS_DISPLACEMENT_HANDLER "DisplacementHandler"
#define ZQ_CLASS_DISPLACEMENT_INTERFACE "DisplacementInterface"
#define ZQ_CLASS_CHANNEL_HANDLER "ChannelHandler"
#define ZQ_CLASS_CHANNEL_INTERFACE "ChannelInterface"
#define ZQ_CLASS_ITEM_MOTION_HANDLER "ItemMotionHandler"
#define ZQ_CLASS_ITEM_MOTION_INTERFACE "ItemMotionInterface"
#define ZQ_CLASS_IMAGE_FILTER_HANDLER "ImageFilterHandler"
#define ZQ_CLASS_IMAGE_FILTER_INTERFACE "ImageFilterInterface"

/* ServiceLookup(name, 0): the service's table, its single function or its data record,
 * or null when the host has no such service. Every lookup passes 0 as the mode.
 * [host thread, any time after activation began] The result stays valid until the module
 * unloads. */
typedef void *(*ServiceLookup)(const char *name, int32_t mode);

/* An activation: (host version, ServiceLookup, the HandlerRecord or InterfaceRecord to
 * fill). Gives ZQ_ACTIVATE_READY, ZQ_ACTIVATE_BAD_VERSION or ZQ_ACTIVATE_MISSING.
 * [host thread, after startup; as often as the host needs the server] */
typedef int32_t (*ActivateFunc)(int32_t version, ServiceLookup lookup, void *record);

/* One server: a host class name, a server name and its activation. A table of them ends
 * with an entry whose four words are all zero. */
typedef struct ServerEntry {
  const char *className;
  const char *serverName;
  ActivateFunc activate;
  const void *tagInfo; /* null in every server of ours */
} ServerEntry;

/* _mod_descrip. startup is called once after loading and gives non-null on success;
 * shutdown is called once before unloading. [host thread; startup before any activation,
 * shutdown after the last instance is destroyed] */
typedef struct ModuleRecord {
  uint32_t syncWord;      /* ZQ_MODULE_SYNC_WORD */
  uint32_t recordVersion; /* ZQ_MODULE_RECORD_VERSION */
  uint32_t systemVersion; /* ZQ_MODULE_SYSTEM_VERSION */
  void *(*startup)(void);
  void (*shutdown)(void);
  const ServerEntry *serverTable;
} ModuleRecord;

struct SaveStream;
struct LoadStream;

/* Instance callbacks of every handler. The host owns an instance from create to destroy.
 * Texts given back (error texts, descriptions) belong to the module and stay valid until
 * the next call on the same instance. */
typedef struct InstanceHooks {
  void *reserved0; /* slot 0: never written by a module */
  /* slot 1: (host context, the item the instance is for, where to store an error text)
   * gives the new instance, or null. [host thread, after activation] */
  void *(*create)(void *context, ZqItemID item, const char **errorText);
  /* slot 2: the instance is gone afterwards; called with null it does nothing. No other
   * call on it is running or follows. [host thread] */
  void (*destroy)(void *instance);
  /* slot 3: makes `to` a copy of `from`; null or an error text. [host thread, both live] */
  const char *(*copy)(void *to, void *from);
  /* slot 4: reads the instance's saved settings; null or an error text. [host thread,
   * after create, while the host loads a scene] */
  const char *(*load)(void *instance, const struct LoadStream *stream);
  /* slot 5: writes the instance's settings; null or an error text. [host thread, live
   * instance, while the host saves a scene] */
  const char *(*save)(void *instance, const struct SaveStream *stream);
  /* slot 6: a one-line description, owned by the instance. [host thread, live instance] */
  const char *(*describe)(void *instance);
} InstanceHooks;

/* Item callbacks of a displacement handler. */
typedef struct ItemHooks {
  /* slot 0: the items the instance depends on, ended by a null item; null for none.
   * [host thread, live instance] */
  const ZqItemID *(*useItems)(void *instance);
  /* slot 1: (instance, list of (old, new) item pairs ended by a pair whose old item is
   * null). A pair whose old and new items are equal means the item itself changed.
   * [host thread, live instance, between evaluations] */
  void (*changeID)(void *instance, const ZqItemID *pairs);
} ItemHooks;

/* Per-time callbacks of a displacement handler. */
typedef struct FrameHooks {
  /* slot 0: before a run of evaluations; null or an error text. [host thread] */
  const char *(*init)(void *instance, int32_t mode);
  /* slot 1: after a run of evaluations. [host thread] */
  void (*cleanup)(void *instance);
  /* slot 2: the host is about to evaluate this frame and time (seconds); null or an
   * error text. No evaluate of the instance runs meanwhile. [host thread, live instance] */
  const char *(*newTime)(void *instance, int32_t frame, double time);
} FrameHooks;

struct PointAccess;
struct ChannelEvalRecord;
struct MotionEvalRecord;
struct FilterEvalRecord;

/* The HandlerRecord an activation of "DisplacementHandler" fills. */
typedef struct DisplacementHandlerRecord {
  InstanceHooks *inst; /* slot 0: the host's table; the activation fills slots 1 to 6 */
  ItemHooks *item;     /* slot 1: the host's table; the activation fills both slots */
  FrameHooks *frame;   /* slot 2: the host's table; the activation fills all three slots */
  /* slot 3: moves one point: (instance, the point's record). The host splits an object's
   * points over several workers, so calls on one instance run at the same time, each
   * with its own record and its own mesh accessor: evaluate reads the instance and writes
   * only the record it was handed. [worker threads, after newTime] */
  void (*evaluate)(void *instance, struct PointAccess *point);
  /* slot 4: the handler's flags (ZQ_DISPLACEMENT_FLAGS_). [host thread, after create] */
  uint32_t (*flags)(void *instance);
} DisplacementHandlerRecord;

/* The HandlerRecord an activation of "ChannelHandler" fills. */
typedef struct ChannelHandlerRecord {
  InstanceHooks *inst;
  ItemHooks *item; /* slot 1: not written by a channel handler */
  /* slot 2: one channel sample; the result goes through the record's setValue.
   * [host thread, live instance] */
  void (*evaluate)(void *instance, const struct ChannelEvalRecord *access);
  /* slot 3: ZQ_HANDLER_FLAGS_NONE. [host thread, after create] */
  uint32_t (*flags)(void *instance);
} ChannelHandlerRecord;

/* The HandlerRecord an activation of "ItemMotionHandler" fills. */
typedef struct ItemMotionHandlerRecord {
  InstanceHooks *inst;
  ItemHooks *item; /* slot 1: not written */
  /* slot 2: one item at one time; the result goes through the record's setParam.
   * [host thread, live instance] */
  void (*evaluate)(void *instance, const struct MotionEvalRecord *access);
  /* slot 3: ZQ_HANDLER_FLAGS_NONE. [host thread, after create] */
  uint32_t (*flags)(void *instance);
} ItemMotionHandlerRecord;

/* The HandlerRecord an activation of "ImageFilterHandler" fills. */
typedef struct ImageFilterHandlerRecord {
  InstanceHooks *inst;
  ItemHooks *item; /* slot 1: not written */
  /* slot 2: filters one rendered image; the output goes through setRGB and setAlpha.
   * [host thread, live instance, after the frame is rendered] */
  void (*process)(void *instance, const struct FilterEvalRecord *image);
  /* slot 3: ZQ_HANDLER_FLAGS_NONE. [host thread, after create] */
  uint32_t (*flags)(void *instance);
} ImageFilterHandlerRecord;

/* The record handed to a handler activation, by handler class. */
typedef union HandlerRecord {
  DisplacementHandlerRecord displacement;
  ChannelHandlerRecord channel;
  ItemMotionHandlerRecord motion;
  ImageFilterHandlerRecord filter;
} HandlerRecord;

/* The record handed to an interface activation. A server reads only `instance`.
 * [host thread, while the instance is live] */
typedef struct InterfaceRecord {
  void *instance;   /* slot 0, set by the host: the handler instance the interface is for */
  ZqXPanelID panel; /* slot 1, set by the server: a "ZQXPanel" panel, or null */
  /* slot 2, set by the server: an options function the host calls, or null
   * [host thread, while the instance is live] */
  const char *(*options)(void *instance);
  void *reserved3; /* slot 3, set by the server: null */
} InterfaceRecord;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(sizeof(ModuleRecord) == 24, "ModuleRecord is six words");
ZQ_STATIC_ASSERT(offsetof(ModuleRecord, startup) == 12, "startup at byte 12");
ZQ_STATIC_ASSERT(offsetof(ModuleRecord, serverTable) == 20, "serverTable at byte 20");
ZQ_STATIC_ASSERT(sizeof(ServerEntry) == 16, "ServerEntry is four words");
ZQ_STATIC_ASSERT(offsetof(ServerEntry, activate) == 8, "activate at byte 8");
ZQ_STATIC_ASSERT(sizeof(InstanceHooks) == 28, "InstanceHooks has slots 0 to 6");
ZQ_STATIC_ASSERT(offsetof(InstanceHooks, describe) == 24, "describe is slot 6");
ZQ_STATIC_ASSERT(sizeof(ItemHooks) == 8, "ItemHooks has slots 0 and 1");
ZQ_STATIC_ASSERT(sizeof(FrameHooks) == 12, "FrameHooks has slots 0 to 2");
ZQ_STATIC_ASSERT(offsetof(DisplacementHandlerRecord, evaluate) == 12, "evaluate is slot 3");
ZQ_STATIC_ASSERT(offsetof(DisplacementHandlerRecord, flags) == 16, "flags is slot 4");
ZQ_STATIC_ASSERT(offsetof(ChannelHandlerRecord, evaluate) == 8, "evaluate is slot 2");
ZQ_STATIC_ASSERT(offsetof(ChannelHandlerRecord, flags) == 12, "flags is slot 3");
ZQ_STATIC_ASSERT(offsetof(ItemMotionHandlerRecord, flags) == 12, "flags is slot 3");
ZQ_STATIC_ASSERT(offsetof(ImageFilterHandlerRecord, process) == 8, "process is slot 2");
ZQ_STATIC_ASSERT(sizeof(InterfaceRecord) == 16, "InterfaceRecord has slots 0 to 3");
#endif

ZQ_EXTERN_C_END

#endif
