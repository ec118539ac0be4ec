/* BlendRig's morph mixer: the records shared by the module's files.
 *
 * A MixerInstance displaces the points of one object by the weighted sum of the offsets
 * in the object's MORF vertex maps. Its catalogue holds one MorphEntry per MORF map the
 * object's mesh really uses; every entry owns a weight, driven by an animation envelope
 * that the instance creates in the host. Every call comes from the host's one thread
 * (or the toolkit's event dispatch on it) except MixerEvaluate, which runs on several
 * worker threads at once: it only reads the instance, and works on the point record and
 * the mesh accessor it is handed. */
#ifndef BLENDRIG_MIXER_H
#define BLENDRIG_MIXER_H

#include <setjmp.h>

#include "zq_channel_info.h"
#include "zq_envelopes.h"
#include "zq_eval.h"
#include "zq_info_messages.h"
#include "zq_instance_update.h"
#include "zq_item_info.h"
#include "zq_module.h"
#include "zq_object_info.h"
#include "zq_scene_objects.h"
#include "zq_stream.h"
#include "zqtools3.h"

ZQ_EXTERN_C_BEGIN

typedef struct MixerInstance MixerInstance;

/* One morph: one used MORF map. A single toolkit block: these fields, then the name
 * copy (nameSize bytes). An entry that holds a channel group owns it; its envelope, if
 * any, lies in that group, or, for an entry without a group, in the group of its
 * group's first entry. */
typedef struct MorphEntry {
  const char *morphName;   /* into the name copy: after the separator, or all of it */
  const char *groupName;   /* the start of the name copy, or MixerMiscellaneous */
  int32_t groupOrder;      /* position when read group by group; -1 while ungrouped */
  int32_t groupNumber;     /* 0-based; -1 while ungrouped */
  int32_t indexInGroup;    /* 0 for a group's first entry; -1 while ungrouped */
  int32_t mapIndex;        /* the map's place in the scene's MORF list */
  uint32_t nameSize;       /* length of the full map name plus one */
  ZqVMapID mapHandle;      /* the map in the object's current mesh; null = none */
  double weight;           /* 1.0 applies the whole offset */
  ZqEnvelopeID envelope;   /* null = none */
  ZqChanGroupID chanGroup; /* null = none */
  MixerInstance *owner;
  /* the name copy follows: see MorphEntryName */
} MorphEntry;

static inline char *MorphEntryName(MorphEntry *entry) { return (char *)(entry + 1); }
static inline size_t MorphEntrySize(const MorphEntry *entry) {
  return sizeof(MorphEntry) + entry->nameSize;
}

#define MIXER_PANEL_ROWS 20

/* The panel's toolkit handles; all null until the panel is first opened. */
typedef struct MixerPanel {
  ZqWindowID window;
  ZqPaneID tabPane;
  ZqPaneID rowPane;
  ZqCompID sliders[MIXER_PANEL_ROWS];
  ZqCompID valueFields[MIXER_PANEL_ROWS];
  ZqCompID keyMarkers[MIXER_PANEL_ROWS];
  ZqCompID nextKeyButtons[MIXER_PANEL_ROWS];
  ZqCompID previousKeyButtons[MIXER_PANEL_ROWS];
  ZqCompID resetButton;
  ZqCompID graphEditorButton;
} MixerPanel;

#define MIXER_DESCRIPTION_SIZE 88
#define MIXER_MESSAGE_SIZE 152

/* One instance; allocated (calloc) together with its MixerPanel, which follows it. */
struct MixerInstance {
  const SceneObjects *sceneObjects;
  const ItemInfo *itemInfo;
  ZqItemID item;
  const ObjectInfo *objectInfo;
  const MeshAccessor *mesh; /* as last obtained; may be null */
  const ChannelInfo *channelInfo;
  int32_t morphCount;
  int32_t groupCount;
  int32_t widestGroup;  /* only ever raised */
  int32_t currentGroup; /* the panel's group */
  int32_t firstIndex;   /* FirstEntryOfGroup(currentGroup) */
  MorphEntry **entries; /* morphCount slots, toolkit heap; null when empty */
  MixerPanel *panel;    /* the block that follows this record */
  double time;          /* of the last new time, seconds */
  char description[MIXER_DESCRIPTION_SIZE];
  /* The "Shapeset Mixer" group this instance made as the parent of its groups because
   * its item has none; it goes with the catalogue. */
  ZqChanGroupID ownParent;
};

typedef struct MixerBlock {
  MixerInstance instance;
  MixerPanel panel;
} MixerBlock;

/* ---- module-wide state, set by the handler activation ---- */
extern ServiceLookup MixerLookup;
extern const InfoMessages *MixerInfo;
extern const SceneObjects *MixerSceneObjects;
extern InstanceUpdateFunc MixerInstanceUpdate;
extern const AnimationEnvelopes *MixerEnvelopes;
extern char MixerMessage[MIXER_MESSAGE_SIZE];
extern const char MixerMiscellaneous[];

#define MIXER_CLASS "DisplacementHandler"
#define MIXER_ENVELOPE_TYPE ZQ_ENVELOPE_TYPE_VALUE

/* ---- activation (activation.cpp) ---- */
int32_t MixerActivate(int32_t version, ServiceLookup lookup, void *record);

/* ---- catalogue (catalogue.cpp) ---- */
MorphEntry *MakeMorphEntry(MixerInstance *instance, int32_t mapIndex);
int32_t BuildCatalogue(MixerInstance *instance);
int32_t RebuildCatalogue(MixerInstance *instance);
void ReleaseMorphEntry(MorphEntry *entry);
void ReleaseCatalogue(MixerInstance *instance);
int32_t FirstUngrouped(MorphEntry *const *entries, int32_t from, int32_t count);
int32_t FirstEntryOfGroup(const MixerInstance *instance, int32_t group);
const char *GroupName(const MixerInstance *instance, int32_t group);
int32_t OnEnvelopeEvent(void *entry, ZqEnvelopeID envelope, int32_t event);
int32_t PointHasValue(void *mesh, ZqPointID point);
/* Shared with the copy: the parent of the instance's groups, a new group for an entry,
 * and an envelope keyed at 0.0 with the entry's weight. */
ZqChanGroupID ParentChannelGroup(MixerInstance *instance);
ZqChanGroupID CreateEntryGroup(ZqChanGroupID parent, const MorphEntry *entry);
void MakeEntryEnvelope(MorphEntry *entry, ZqChanGroupID group);
/* Entries being made outside any instance (a rebuild's or a copy's new catalogue),
 * released when the work fails. */
typedef struct PendingEntries {
  MorphEntry **entries;
  int32_t count; /* slots allocated */
} PendingEntries;
extern PendingEntries MixerPending;
void DropPendingEntries(void);

/* ---- copy (catalogue_copy.cpp) ---- */
int32_t CopyCatalogue(MixerInstance *to, const MixerInstance *from);

/* ---- handler (handler.cpp) ---- */
void *MixerCreate(void *context, ZqItemID item, const char **errorText);
void MixerDestroy(void *instance);
const char *MixerCopy(void *to, void *from);
const char *MixerDescribe(void *instance);
const ZqItemID *MixerItemQuery(void *instance);
void MixerChangeIDs(void *instance, const ZqItemID *pairs);
const char *MixerInit(void *instance, int32_t mode);
void MixerCleanup(void *instance);
const char *MixerNewTime(void *instance, int32_t frame, double time);
void MixerEvaluate(void *instance, PointAccess *point);
uint32_t MixerFlags(void *instance);
void UpdateWeights(MixerInstance *instance);
void ReselectMaps(MixerInstance *instance);
int32_t MorphOffset(const MorphEntry *entry, const MeshAccessor *mesh, ZqPointID point,
                    double out[3]);

/* ---- persistence (persistence.cpp) ---- */
const char *MixerLoad(void *instance, const LoadStream *stream);
const char *MixerSave(void *instance, const SaveStream *stream);

/* ---- panel (panel_rows.cpp, panel_window.cpp; the rest in panel.h) ---- */
void RefreshPanelValues(MixerInstance *instance);
void CloseMixerPanel(MixerInstance *instance);

ZQ_EXTERN_C_END

#endif
