/* "Animation Envelopes": keyed animation curves and the channel groups that hold them.
 *
 * An envelope is a curve of keys (time in seconds, value). Between two keys its value
 * follows a monotone cubic Hermite curve (Steffen's tangents: smooth, and never leaving
 * the range of the two keys it lies between; two keys alone give a straight line); at a
 * key it is the key's value; before the first key it holds the first key's value, after
 * the last key the last key's value; with no key it is 0.0.
 * Keys are kept in increasing time; two keys never share a time.
 *
 * A channel group holds envelopes and other groups. Destroying a group destroys the
 * groups and envelopes it holds. Groups and envelopes a module creates are the module's
 * to destroy; an item's own group (see "ZQ Item Info 2") is the host's.
 *
 * Events. An envelope may carry one event callback, called with (its data, the envelope,
 * an event code): ZQ_ENVELOPE_EVENT_DESTROYED when the envelope is about to go (also when
 * it goes with its channel group, and also when its creator destroys it), after which the
 * handle must not be used; ZQ_ENVELOPE_EVENT_KEYS when its keys changed (a key set or the
 * envelope loaded). The callback's data must stay alive while it is registered: replace
 * the registration, or destroy the envelope, before freeing it.
 *
 * Every slot: [host thread, after activation]; the event callback is called on the host
 * thread too, from inside the slot that caused the event. */
#ifndef ZQ_ENVELOPES_H
#define ZQ_ENVELOPES_H

#include "zq_types.h"

ZQ_EXTERN_C_BEGIN

#define ZQ_ENVELOPES "Animation Envelopes"

typedef struct ZqKey_ *ZqKeyID; /* a key of an envelope, valid until the key is replaced
                                   by one loaded or the envelope goes */

struct SaveStream;
struct LoadStream;

#define ZQ_ENVELOPE_EVENT_DESTROYED 0
#define ZQ_ENVELOPE_EVENT_KEYS 1

/* The key parameter keyParam tells: 1, the key's time. The host defines no other code
 * for modules; a key's value is the envelope's value at the key's time ("Channel Info"
 * slot 7). */
#define ZQ_KEY_PARAM_TIME 1

/* The envelope type our modules create: a plain value curve. Kept by the host. */
#define ZQ_ENVELOPE_TYPE_VALUE 4

typedef int32_t (*ZqEnvelopeEventFunc)(void *data, ZqEnvelopeID envelope, int32_t event);

typedef struct AnimationEnvelopes {
  /* slot 0: (group, name, type) creates an envelope without keys in the group (null: at
   * the top level) and gives it, or null when it cannot be made. name is copied.
   * [host thread, after activation] */
  ZqEnvelopeID (*create)(ZqChanGroupID group, const char *name, int32_t type);
  /* slot 1: (envelope) destroys it, calling its event callback with
   * ZQ_ENVELOPE_EVENT_DESTROYED first. [host thread, live envelope] */
  void (*destroy)(ZqEnvelopeID envelope);
  /* slot 2: (parent, name) creates a channel group in parent (null: at the top level)
   * and gives it; a parent that already holds a group of that name gets a second one.
   * name is copied. Null when it cannot be made. [host thread, after activation] */
  ZqChanGroupID (*createGroup)(ZqChanGroupID parent, const char *name);
  /* slot 3: (group) destroys the group with every group and envelope in it, each
   * envelope's callback getting ZQ_ENVELOPE_EVENT_DESTROYED. [host thread, after activation] */
  void (*destroyGroup)(ZqChanGroupID group);
  void *reserved4;
  /* slot 5: (envelope, stream) replaces the envelope's keys by the saved form found at
   * the stream's position in the current block (see slot 6); null on success, else an
   * error text (the envelope is then unchanged). [host thread, inside an instance's load] */
  const char *(*load)(ZqEnvelopeID envelope, const struct LoadStream *stream);
  /* slot 6: (envelope, stream) writes the envelope's saved form into the current block:
   * one sub-block ENVL holding the key count and one text per key. Null on success.
   * [host thread, inside an instance's save] */
  const char *(*save)(ZqEnvelopeID envelope, const struct SaveStream *stream);
  void *reserved7;
  /* slot 8: (group, -, -, instance) opens the host's graph editor on the group's
   * channels; gives 0 when it opened. Comes with the mixer's panel.
   * [host thread, while the instance's panel is open] */
  int32_t (*graphEditor)(ZqChanGroupID group, void *reserved1, void *reserved2, void *instance);
  void *reserved9;
  /* slot 10: (envelope, time, value) sets a key: the key at that time takes the value,
   * or a new key is made. Gives the key, or null for an envelope that is not live.
   * [host thread, after activation] */
  ZqKeyID (*setKey)(ZqEnvelopeID envelope, double time, double value);
  void *reserved11;
  /* slot 12: (envelope, time) gives the key at exactly that time, or null.
   * [host thread, after activation] */
  ZqKeyID (*keyAt)(ZqEnvelopeID envelope, double time);
  /* slot 13: (envelope, key) gives the key after key in time order, the first key for a
   * null key, and null after the last one (or for a key not of this envelope).
   * [host thread, after activation] */
  ZqKeyID (*nextKey)(ZqEnvelopeID envelope, ZqKeyID key);
  void *reserved14;
  void *reserved15;
  /* slot 16: (envelope, key, ZQ_KEY_PARAM_TIME, out) writes the key's time to *out and
   * gives 1; 0, out untouched, for a key or parameter it does not know.
   * [host thread, after activation] */
  int32_t (*keyParam)(ZqEnvelopeID envelope, ZqKeyID key, int32_t param, double *out);
  /* slot 17: (envelope, callback, data) registers the envelope's event callback,
   * replacing any earlier one; a null callback removes it. [host thread, after activation] */
  void (*setEventFunc)(ZqEnvelopeID envelope, ZqEnvelopeEventFunc callback, void *data);
} AnimationEnvelopes;

#if ZQ_ILP32
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, destroyGroup) == 12, "destroy group is slot 3");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, load) == 20, "load is slot 5");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, save) == 24, "save is slot 6");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, graphEditor) == 32, "graph editor is slot 8");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, setKey) == 40, "set key is slot 10");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, keyAt) == 48, "key at a time is slot 12");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, nextKey) == 52, "next key is slot 13");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, keyParam) == 64, "key parameter is slot 16");
ZQ_STATIC_ASSERT(offsetof(AnimationEnvelopes, setEventFunc) == 68, "event callback is slot 17");
#endif

ZQ_EXTERN_C_END

#endif
