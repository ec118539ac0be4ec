/* The morph catalogue: which MORF maps the object uses, their entries and groups, the
 * envelopes and channel groups made for them, rebuilds and releases. */
#include <string.h>

#include "mixer.h"

const char MixerMiscellaneous[] = "Miscellaneous";
PendingEntries MixerPending;

static const uint32_t MORF = ZQ_VMAP_MORF;

/* ---- entries ---------------------------------------------------------------------- */

/* Splits the name copy at its first ':' or '.'. */
static void SplitMorphName(MorphEntry *entry) {
  char *copy = MorphEntryName(entry);
  char *at = copy;
  while (*at && *at != ':' && *at != '.') ++at;
  if (*at) {
    *at = 0;
    entry->groupName = copy;
    entry->morphName = at + 1;
  } else {
    entry->groupName = MixerMiscellaneous;
    entry->morphName = copy;
  }
}

/* The allocation of MakeMorphEntry, inside its recovery frame. */
static MorphEntry *AllocMorphEntry(const char *name, size_t length, int32_t mapIndex) {
  size_t size = sizeof(MorphEntry) + length + 1;
  MorphEntry *entry = (MorphEntry *)StdAlloc(size);
  memset(entry, 0, size);
  entry->nameSize = (uint32_t)(length + 1);
  entry->mapIndex = mapIndex;
  entry->mapHandle = NULL;
  memcpy(MorphEntryName(entry), name, length + 1);
  SplitMorphName(entry);
  entry->groupOrder = -1;
  entry->groupNumber = -1;
  entry->indexInGroup = -1;
  return entry;
}

MorphEntry *MakeMorphEntry(MixerInstance *instance, int32_t mapIndex) {
  const char *name = instance->sceneObjects->vmapName(MORF, mapIndex);
  if (!name || !name[0]) return NULL;
  const size_t length = strlen(name);
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    if (!CkptPropogate()) return NULL;
  }
  MorphEntry *entry = AllocMorphEntry(name, length, mapIndex);
  CkptEnd();
  return entry;
}

void ReleaseMorphEntry(MorphEntry *entry) {
  if (!entry) return;
  /* Take the handles first: destroying the envelope reports event 0 to this entry. An
   * entry gives up every envelope it still holds, also one in another entry's group,
   * so that no callback is left pointing at the freed block; and every group it holds,
   * since it made each one. */
  ZqEnvelopeID envelope = entry->envelope;
  ZqChanGroupID group = entry->chanGroup;
  entry->envelope = NULL;
  entry->chanGroup = NULL;
  if (envelope && MixerEnvelopes) MixerEnvelopes->destroy(envelope);
  if (group && MixerEnvelopes) MixerEnvelopes->destroyGroup(group);
  FreeHeap(entry, MorphEntrySize(entry));
}

static void ReleaseEntries(MorphEntry **entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ReleaseMorphEntry(entries[i]);
    entries[i] = NULL;
  }
  FreeHeap(entries, (size_t)count * sizeof(MorphEntry *));
}

void ReleaseCatalogue(MixerInstance *instance) {
  if (instance->entries) ReleaseEntries(instance->entries, instance->morphCount);
  instance->entries = NULL;
  instance->morphCount = 0;
  instance->groupCount = 0;
  if (instance->ownParent && MixerEnvelopes) MixerEnvelopes->destroyGroup(instance->ownParent);
  instance->ownParent = NULL;
}

void DropPendingEntries(void) {
  if (MixerPending.entries) ReleaseEntries(MixerPending.entries, MixerPending.count);
  MixerPending.entries = NULL;
  MixerPending.count = 0;
}

/* ---- lookups ---------------------------------------------------------------------- */

int32_t FirstUngrouped(MorphEntry *const *entries, int32_t from, int32_t count) {
  for (int32_t i = from < 0 ? 0 : from; i < count; ++i)
    if (entries[i] && entries[i]->groupOrder < 0) return i;
  return -1;
}

int32_t FirstEntryOfGroup(const MixerInstance *instance, int32_t group) {
  if (!instance->entries) return 0;
  for (int32_t i = 0; i < instance->morphCount; ++i)
    if (instance->entries[i] && instance->entries[i]->groupNumber >= group) return i;
  return 0;
}

const char *GroupName(const MixerInstance *instance, int32_t group) {
  if (!instance->entries || instance->morphCount <= 0) return "";
  const MorphEntry *entry = instance->entries[FirstEntryOfGroup(instance, group)];
  return entry ? entry->groupName : "";
}

int32_t PointHasValue(void *mesh, ZqPointID point) {
  const MeshAccessor *accessor = (const MeshAccessor *)mesh;
  float value[5] = {0, 0, 0, 0, 0};
  return accessor->pointVGet(accessor, point, value) ? 1 : 0;
}

int32_t OnEnvelopeEvent(void *data, ZqEnvelopeID envelope, int32_t event) {
  MorphEntry *entry = (MorphEntry *)data;
  /* Only the envelope the entry holds speaks for it; one it gave up says nothing. */
  if (!entry || !envelope || envelope != entry->envelope) return 0;
  if (event == ZQ_ENVELOPE_EVENT_DESTROYED) {
    entry->envelope = NULL;
    entry->chanGroup = NULL;
  } else if (MixerInstanceUpdate && entry->owner) {
    MixerInstanceUpdate(MIXER_CLASS, entry->owner);
  }
  return 0;
}

/* ---- host objects ----------------------------------------------------------------- */

ZqChanGroupID ParentChannelGroup(MixerInstance *instance) {
  ZqChanGroupID group = instance->itemInfo ? instance->itemInfo->chanGroup(instance->item) : NULL;
  if (group) return group;
  /* The item has none: one group of our own, made once and kept with the catalogue. */
  if (!instance->ownParent && MixerEnvelopes)
    instance->ownParent = MixerEnvelopes->createGroup(NULL, "Shapeset Mixer");
  return instance->ownParent;
}

ZqChanGroupID CreateEntryGroup(ZqChanGroupID parent, const MorphEntry *entry) {
  const char *name =
      strcmp(entry->groupName, MixerMiscellaneous) == 0 ? "MorphGroup" : entry->groupName;
  return MixerEnvelopes ? MixerEnvelopes->createGroup(parent, name) : NULL;
}

void MakeEntryEnvelope(MorphEntry *entry, ZqChanGroupID group) {
  if (!MixerEnvelopes) return;
  ZqEnvelopeID envelope = MixerEnvelopes->create(group, entry->morphName, MIXER_ENVELOPE_TYPE);
  if (!envelope) return;
  entry->envelope = envelope;
  MixerEnvelopes->setKey(envelope, 0.0, entry->weight);
  MixerEnvelopes->setEventFunc(envelope, OnEnvelopeEvent, entry);
}

/* ---- building --------------------------------------------------------------------- */

static int32_t MapIsUsed(MixerInstance *instance, const MeshAccessor *mesh, int32_t index) {
  const char *name = instance->sceneObjects->vmapName(MORF, index);
  if (!name || !name[0]) return 0;
  if (!mesh->selectVMap(mesh, MORF, name)) return 0;
  /* The scan hands its data on as it is; PointHasValue only reads the table again. */
  return mesh->scanPoints(mesh, PointHasValue, (void *)mesh) != 0;
}

/* Makes an entry for every map of the scene's MORF list that the mesh uses, into a new
 * array stored through *entries with *count slots (so that whoever holds those two can
 * release a half-made array). Gives the number of entries, 0 when no map is used, or
 * -1 when an entry could not be made. An allocation failure of the array itself goes
 * to the caller's recovery frame. */
static int32_t CollectUsedMaps(MixerInstance *instance, const MeshAccessor *mesh,
                               MorphEntry ***entries, int32_t *count) {
  const int32_t total = instance->sceneObjects->numVMaps(MORF);
  int32_t used = 0;
  for (int32_t i = 0; i < total; ++i) used += MapIsUsed(instance, mesh, i);
  if (used == 0) return 0;
  MorphEntry **array = (MorphEntry **)StdAlloc((size_t)used * sizeof(MorphEntry *));
  memset(array, 0, (size_t)used * sizeof(MorphEntry *));
  *entries = array;
  *count = used;
  int32_t filled = 0;
  for (int32_t i = 0; i < total && filled < used; ++i) {
    if (!MapIsUsed(instance, mesh, i)) continue;
    MorphEntry *entry = MakeMorphEntry(instance, i);
    if (!entry) return -1;
    entry->owner = instance;
    array[filled++] = entry;
  }
  return filled == used ? used : -1;
}

static void AssignGroup(MorphEntry *entry, int32_t *position, int32_t group, int32_t *index) {
  entry->groupOrder = (*position)++;
  entry->groupNumber = group;
  entry->indexInGroup = (*index)++;
}

/* Numbers the groups in the order of their first entries, raising the widest group.
 * With makeObjects, each group's first entry gets the group's channel group and every
 * entry an envelope in it, group by group. Gives the group count. */
static int32_t GroupEntries(MixerInstance *instance, MorphEntry **entries, int32_t count,
                            ZqChanGroupID parent, int makeObjects) {
  int32_t position = 0, group = 0;
  for (int32_t p = FirstUngrouped(entries, 0, count); p >= 0;
       p = FirstUngrouped(entries, p, count)) {
    MorphEntry *first = entries[p];
    int32_t index = 0;
    AssignGroup(first, &position, group, &index);
    ZqChanGroupID channels = NULL;
    if (makeObjects) {
      channels = CreateEntryGroup(parent, first);
      first->chanGroup = channels;
      MakeEntryEnvelope(first, channels);
    }
    for (int32_t j = p + 1; j < count; ++j) {
      MorphEntry *entry = entries[j];
      if (!entry || entry->groupOrder >= 0 || strcmp(entry->groupName, first->groupName) != 0)
        continue;
      AssignGroup(entry, &position, group, &index);
      if (makeObjects) MakeEntryEnvelope(entry, channels);
    }
    if (index > instance->widestGroup) instance->widestGroup = index;
    ++group;
  }
  return group;
}

static int32_t BuildBody(MixerInstance *instance) {
  if (!instance->sceneObjects || !instance->objectInfo) return 0;
  if (instance->sceneObjects->numVMaps(MORF) <= 0) return 0;
  const MeshAccessor *mesh =
      instance->item ? instance->objectInfo->meshInfo(instance->item, 0) : NULL;
  if (mesh) instance->mesh = mesh;
  if (!mesh) return 0; /* nothing to catalogue, and nothing made for it */
  if (CollectUsedMaps(instance, mesh, &instance->entries, &instance->morphCount) <= 0) return 0;
  ZqChanGroupID parent = ParentChannelGroup(instance);
  instance->groupCount = GroupEntries(instance, instance->entries, instance->morphCount, parent, 1);
  return instance->morphCount;
}

int32_t BuildCatalogue(MixerInstance *instance) {
  instance->groupCount = 0;
  instance->currentGroup = 0;
  instance->firstIndex = 0;
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    if (!CkptPropogate()) return 0; /* what was made stays for the caller to release */
    ReleaseCatalogue(instance);     /* run again from an empty catalogue */
  }
  int32_t count = BuildBody(instance);
  CkptEnd();
  return count;
}

/* ---- rebuilding ------------------------------------------------------------------- */

static int32_t SameNames(const MorphEntry *a, const MorphEntry *b) {
  return strcmp(a->groupName, b->groupName) == 0 && strcmp(a->morphName, b->morphName) == 0;
}

/* Hands each old entry's envelope and channel group to the first new entry of the same
 * names that does not carry one yet, so that an envelope never ends with two entries;
 * an old entry left without a taker keeps its handles and destroys them on release. */
static void CarryOver(MorphEntry **fresh, int32_t freshCount, MorphEntry **old, int32_t oldCount) {
  for (int32_t i = 0; i < oldCount; ++i) {
    MorphEntry *from = old[i];
    if (!from || (!from->envelope && !from->chanGroup)) continue;
    for (int32_t j = 0; j < freshCount; ++j) {
      MorphEntry *to = fresh[j];
      if (!to || to->envelope || to->chanGroup || !SameNames(from, to)) continue;
      to->envelope = from->envelope;
      to->chanGroup = from->chanGroup;
      if (to->envelope) MixerEnvelopes->setEventFunc(to->envelope, OnEnvelopeEvent, to);
      from->envelope = NULL;
      from->chanGroup = NULL;
      break;
    }
  }
}

/* Gives every new entry without an envelope a channel group of its own (when it has
 * none) and a fresh envelope in it. An entry that carried an envelope over keeps it
 * where it lies. */
static void CompleteEntries(MorphEntry **entries, int32_t count, ZqChanGroupID parent) {
  for (int32_t i = 0; i < count; ++i) {
    MorphEntry *entry = entries[i];
    if (!entry || entry->envelope) continue;
    if (!entry->chanGroup) entry->chanGroup = CreateEntryGroup(parent, entry);
    MakeEntryEnvelope(entry, entry->chanGroup);
  }
}

static int32_t RebuildBody(MixerInstance *instance) {
  if (!instance->sceneObjects || !instance->objectInfo || !instance->item) {
    ReleaseCatalogue(instance);
    return 0;
  }
  const MeshAccessor *mesh = instance->objectInfo->meshInfo(instance->item, 0);
  if (mesh) instance->mesh = mesh;
  if (!mesh) {
    ReleaseCatalogue(instance);
    return 0;
  }
  DropPendingEntries();
  int32_t used = CollectUsedMaps(instance, mesh, &MixerPending.entries, &MixerPending.count);
  if (used < 0) { /* failed: the old catalogue stays in use */
    DropPendingEntries();
    return 0;
  }
  if (used == 0) {
    DropPendingEntries();
    ReleaseCatalogue(instance);
    return 0;
  }
  ZqChanGroupID parent = ParentChannelGroup(instance);
  int32_t groups = GroupEntries(instance, MixerPending.entries, MixerPending.count, parent, 0);
  /* Install the new catalogue, then carry the old one's envelopes over and release it. */
  MorphEntry **old = instance->entries;
  int32_t oldCount = instance->morphCount;
  instance->entries = MixerPending.entries;
  instance->morphCount = MixerPending.count;
  MixerPending.entries = NULL;
  MixerPending.count = 0;
  if (old) {
    CarryOver(instance->entries, instance->morphCount, old, oldCount);
    ReleaseEntries(old, oldCount);
  }
  CompleteEntries(instance->entries, instance->morphCount, parent);
  instance->groupCount = groups;
  return instance->morphCount;
}

int32_t RebuildCatalogue(MixerInstance *instance) {
  instance->currentGroup = 0;
  instance->firstIndex = 0;
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    DropPendingEntries(); /* the old catalogue was never replaced */
    if (!CkptPropogate()) return 0;
  }
  int32_t count = RebuildBody(instance);
  CkptEnd();
  return count;
}
