/* The mixer's saved form: group sections of "MorfForm" records, matched back by group
 * and morph name, so that a scene loads after the object gained, lost or reordered
 * morphs. Loading reads only what the saved data holds: counts that are huge, negative
 * or wrong, blocks that are missing and names that are too long end or skip the
 * reading, never run past the data. */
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

/* One entered "MorfForm" record of group j: its weight and envelope go to every entry
 * of the group with the saved morph name. */
static void LoadMorph(MixerInstance *instance, const LoadStream *stream, int32_t group) {
  char name[LOAD_NAME_SIZE];
  float weight = 0.0f;
  if (stream->readText(stream->data, name, (int32_t)sizeof name) < 0) return;
  if (stream->readFloats(stream->data, &weight, 1) != 1) return;
  for (int32_t i = 0; instance->entries && i < instance->morphCount; ++i) {
    MorphEntry *entry = instance->entries[i];
    if (!entry || entry->groupNumber != group || strcmp(entry->morphName, name) != 0) continue;
    entry->weight = (double)weight;
    if (entry->envelope && MixerEnvelopes) MixerEnvelopes->load(entry->envelope, stream);
  }
}

const char *MixerLoad(void *data, const LoadStream *stream) {
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || !stream) return NULL;
  int32_t morphs = 0, groups = 0;
  if (stream->readInts(stream->data, &morphs, 1) != 1) return NULL;
  if (stream->readInts(stream->data, &groups, 1) != 1) return NULL;
  for (int32_t g = 0; g < groups; ++g) {
    int32_t records = 0;
    char name[LOAD_NAME_SIZE];
    if (stream->readInts(stream->data, &records, 1) != 1) return NULL;
    if (stream->readText(stream->data, name, (int32_t)sizeof name) < 0) return NULL;
    const int32_t group = FindGroup(instance, name);
    for (int32_t r = 0; r < records; ++r) {
      /* The find passes over everything up to the next record; finding none means the
       * saved data has nothing more to give. */
      if (!stream->findBlock(stream->data, MorphRecordList)) return NULL;
      if (group >= 0) LoadMorph(instance, stream, group);
      stream->endBlock(stream->data);
    }
  }
  return NULL;
}
