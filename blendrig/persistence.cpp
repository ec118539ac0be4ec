/* The mixer's saved form: group sections of "MorfForm" records, matched back by group
 * and morph name, so that a scene loads after the object gained, lost or reordered
 * morphs.
 *
 * What a read gives back is the host's own (a count, 0 for success, nothing at all), so
 * loading never looks at it: each receiving variable starts from what it stands for
 * when the stream holds nothing there (a count of 0, the empty name, the entry's own
 * weight), and keeps that when a read does not fill it. Only the find-block result is
 * relied on, and it bounds the reading: counts that are huge, negative or wrong, blocks
 * that are missing and names that are too long skip or end the reading, never run past
 * the data. */
#include <string.h>

#include "mixer.h"

#define MORPH_RECORD_ID ZQ_FOURCC('M', 'F', 'R', 'M')
#define LOAD_NAME_SIZE 200

static const BlockDescriptor MorphRecord = {MORPH_RECORD_ID, "MorfForm"};
static const BlockDescriptor MorphRecordList[2] = {{MORPH_RECORD_ID, "MorfForm"}, {0, NULL}};

static void WriteInt(const SaveStream *stream, int32_t value) {
  stream->writeInts(stream->data, &value, 1);
}

static void SaveMorph(const SaveStream *stream, const MorphEntry *entry) {
  stream->beginBlock(stream->data, &MorphRecord, 0);
  stream->writeText(stream->data, entry->morphName);
  const float weight = (float)entry->weight;
  stream->writeFloats(stream->data, &weight, 1);
  if (entry->envelope && MixerEnvelopes) MixerEnvelopes->save(entry->envelope, stream);
  stream->endBlock(stream->data);
}

const char *MixerSave(void *data, const SaveStream *stream) {
  const MixerInstance *instance = (const MixerInstance *)data;
  if (!instance || !stream) return NULL;
  WriteInt(stream, instance->morphCount);
  WriteInt(stream, instance->groupCount);
  for (int32_t g = 0; g < instance->groupCount; ++g) {
    int32_t members = 0;
    for (int32_t i = 0; instance->entries && i < instance->morphCount; ++i)
      members += instance->entries[i] && instance->entries[i]->groupNumber == g;
    WriteInt(stream, members);
    stream->writeText(stream->data, GroupName(instance, g));
    for (int32_t i = 0; instance->entries && i < instance->morphCount; ++i) {
      const MorphEntry *entry = instance->entries[i];
      if (entry && entry->groupNumber == g) SaveMorph(stream, entry);
    }
  }
  return NULL;
}

/* The current group of that name, or -1. */
static int32_t FindGroup(const MixerInstance *instance, const char *name) {
  for (int32_t g = 0; g < instance->groupCount; ++g)
    if (strcmp(GroupName(instance, g), name) == 0) return g;
  return -1;
}

/* The first entry of the group with that morph name, or null. */
static MorphEntry *FindMorph(MixerInstance *instance, int32_t group, const char *name) {
  for (int32_t i = 0; instance->entries && i < instance->morphCount; ++i) {
    MorphEntry *entry = instance->entries[i];
    if (entry && entry->groupNumber == group && strcmp(entry->morphName, name) == 0) return entry;
  }
  return NULL;
}

/* One entered "MorfForm" record of group j: its weight and envelope go to every entry
 * of the group with the saved morph name. A weight the record does not hold leaves the
 * first such entry's own. */
static void LoadMorph(MixerInstance *instance, const LoadStream *stream, int32_t group) {
  char name[LOAD_NAME_SIZE] = "";
  stream->readText(stream->data, name, (int32_t)sizeof name);
  name[LOAD_NAME_SIZE - 1] = '\0';
  const MorphEntry *first = FindMorph(instance, group, name);
  float weight = first ? (float)first->weight : 0.0f;
  stream->readFloats(stream->data, &weight, 1);
  if (!first) return;
  for (int32_t i = 0; instance->entries && i < instance->morphCount; ++i) {
    MorphEntry *entry = instance->entries[i];
    if (!entry || entry->groupNumber != group || strcmp(entry->morphName, name) != 0) continue;
    entry->weight = (double)weight;
    if (entry->envelope && MixerEnvelopes) MixerEnvelopes->load(entry->envelope, stream);
  }
}

/* One saved group section: n and the name, then its records, each found, read when its
 * group is still there, and left. A record that cannot be found is not read; nor are
 * the section's records after it, since a find that missed has either passed over the
 * rest of the enclosing block or stayed where it was, and would miss again from there.
 * Gives the number of records found. */
static int32_t LoadSection(MixerInstance *instance, const LoadStream *stream) {
  int32_t records = 0;
  char name[LOAD_NAME_SIZE] = "";
  stream->readInts(stream->data, &records, 1);
  stream->readText(stream->data, name, (int32_t)sizeof name);
  name[LOAD_NAME_SIZE - 1] = '\0';
  const int32_t group = FindGroup(instance, name);
  int32_t found = 0;
  for (; found < records; ++found) {
    if (!stream->findBlock(stream->data, MorphRecordList)) break;
    if (group >= 0) LoadMorph(instance, stream, group);
    stream->endBlock(stream->data);
  }
  return found;
}

/* Every section saved holds at least one record, so a section in which none is found
 * is where the saved data ends (or is damaged past telling apart from its end): the
 * group count read is not trusted beyond it. */
const char *MixerLoad(void *data, const LoadStream *stream) {
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || !stream) return NULL;
  int32_t morphs = 0, groups = 0;
  stream->readInts(stream->data, &morphs, 1);
  stream->readInts(stream->data, &groups, 1);
  for (int32_t g = 0; g < groups; ++g)
    if (LoadSection(instance, stream) == 0) break;
  return NULL;
}
