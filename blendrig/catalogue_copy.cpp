/* Copying a catalogue for MixerCopy. The copy is deep: the destination gets entries of
 * its own and envelopes of its own holding the same keys, so that the two instances
 * share nothing and either can be destroyed first. */
#include <string.h>

#include "mixer.h"

/* A copy of one entry block, with its name pointers moved into the new block. */
static MorphEntry *DuplicateEntry(const MorphEntry *from, MixerInstance *owner) {
  const size_t size = MorphEntrySize(from);
  MorphEntry *to = (MorphEntry *)StdAlloc(size);
  memcpy(to, from, size);
  const char *fromName = MorphEntryName((MorphEntry *)from);
  to->morphName = MorphEntryName(to) + (from->morphName - fromName);
  to->groupName = from->groupName == MixerMiscellaneous
                      ? MixerMiscellaneous
                      : MorphEntryName(to) + (from->groupName - fromName);
  to->envelope = NULL;
  to->chanGroup = NULL;
  to->owner = owner;
  return to;
}

/* The entries into MixerPending, inside the caller's recovery frame. */
static void DuplicateEntries(const MixerInstance *from, MixerInstance *to) {
  const int32_t count = from->entries ? from->morphCount : 0;
  if (count <= 0) return;
  MorphEntry **array = (MorphEntry **)StdAlloc((size_t)count * sizeof(MorphEntry *));
  memset(array, 0, (size_t)count * sizeof(MorphEntry *));
  MixerPending.entries = array;
  MixerPending.count = count;
  for (int32_t i = 0; i < count; ++i)
    if (from->entries[i]) array[i] = DuplicateEntry(from->entries[i], to);
}

/* The host tells a key's time only; its value is the envelope's value at that time, which
 * an interpolating envelope takes at each of its keys. */
static void CopyKeys(const ChannelInfo *channels, ZqEnvelopeID from, ZqEnvelopeID to) {
  if (!channels || !channels->envelopeValue || !MixerEnvelopes->nextKey ||
      !MixerEnvelopes->keyParam || !MixerEnvelopes->setKey)
    return;
  for (ZqKeyID key = MixerEnvelopes->nextKey(from, NULL); key;
       key = MixerEnvelopes->nextKey(from, key)) {
    double time = 0.0;
    if (MixerEnvelopes->keyParam(from, key, ZQ_KEY_PARAM_TIME, &time))
      MixerEnvelopes->setKey(to, time, channels->envelopeValue(from, time));
  }
}

/* The group an entry without one of its own puts its envelope in: that of an earlier
 * entry of its group, as after a first build. */
static ZqChanGroupID GroupOfEarlierEntry(MorphEntry **entries, int32_t upTo, int32_t group) {
  for (int32_t i = 0; i < upTo; ++i)
    if (entries[i] && entries[i]->groupNumber == group && entries[i]->chanGroup)
      return entries[i]->chanGroup;
  return NULL;
}

/* Channel groups and envelopes for the copied entries, laid out as the source's. */
static void CopyHostObjects(MixerInstance *to, const MixerInstance *from) {
  if (!to->entries || !MixerEnvelopes) return;
  ZqChanGroupID parent = ParentChannelGroup(to);
  for (int32_t i = 0; i < to->morphCount; ++i) {
    MorphEntry *entry = to->entries[i];
    const MorphEntry *source = from->entries[i];
    if (!entry || !source) continue;
    if (source->chanGroup) entry->chanGroup = CreateEntryGroup(parent, entry);
    if (!source->envelope) continue;
    ZqChanGroupID group = entry->chanGroup;
    if (!group) group = GroupOfEarlierEntry(to->entries, i, entry->groupNumber);
    if (!group) group = entry->chanGroup = CreateEntryGroup(parent, entry);
    ZqEnvelopeID envelope = MixerEnvelopes->create(group, entry->morphName, MIXER_ENVELOPE_TYPE);
    if (!envelope) continue;
    entry->envelope = envelope;
    CopyKeys(to->channelInfo, source->envelope, envelope);
    MixerEnvelopes->setEventFunc(envelope, OnEnvelopeEvent, entry);
  }
}

int32_t CopyCatalogue(MixerInstance *to, const MixerInstance *from) {
  DropPendingEntries();
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    DropPendingEntries();
    if (!CkptPropogate()) return 0; /* the destination is as it was */
  }
  DuplicateEntries(from, to);
  CkptEnd();
  /* The destination's own earlier catalogue goes; the copy takes its place. */
  ReleaseCatalogue(to);
  to->sceneObjects = from->sceneObjects;
  to->itemInfo = from->itemInfo;
  to->item = from->item;
  to->objectInfo = from->objectInfo;
  to->mesh = from->mesh;
  to->channelInfo = from->channelInfo;
  to->morphCount = MixerPending.count;
  to->entries = MixerPending.entries;
  MixerPending.entries = NULL;
  MixerPending.count = 0;
  to->groupCount = from->groupCount;
  to->widestGroup = from->widestGroup;
  to->currentGroup = from->currentGroup;
  to->firstIndex = from->firstIndex;
  to->time = from->time;
  memcpy(to->description, from->description, sizeof to->description);
  CopyHostObjects(to, from);
  return 1;
}
