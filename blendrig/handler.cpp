/* The mixer's handler callbacks: create, destroy, copy, describe, new time, the
 * per-point displacement, item changes and the constant hooks. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mixer.h"

// Runs one mixer instance through its life: creation fills a catalogue of morph entries from the
// item, each new time turns envelopes into weights and finds the maps in the current mesh, and
// evaluation adds the weighted offsets to a point. The new-time step writes the weights and map
// handles that evaluation then only reads, so it has to come first. Copying, or a change to the
// object, replaces the catalogue, and the panel is closed beforehand because its rows refer to the
// old entries.
static const uint32_t MORF = ZQ_VMAP_MORF;

static void Report(const char *first, const char *second) {
  if (MixerInfo && MixerInfo->error) MixerInfo->error(first, second);
}

// Gives null both when no lookup has been set and when the service is unknown, so one null test in
// the caller covers both cases.
static void *LookUp(const char *name) { return MixerLookup ? MixerLookup(name, 0) : NULL; }

// Returns null on every failure, but sets errorText only when the object has no usable morph. A
// missing service or a null item goes through Report instead, and a failed allocation gives null
// alone.
void *MixerCreate(void *context, ZqItemID item, const char **errorText) {
  (void)context;
  const ItemInfo *itemInfo = (const ItemInfo *)LookUp(ZQ_ITEM_INFO);
  if (!itemInfo) {
    Report("Can't find global", ZQ_ITEM_INFO);
    return NULL;
  }
  const ObjectInfo *objectInfo = (const ObjectInfo *)LookUp(ZQ_OBJECT_INFO);
  if (!objectInfo) {
    Report("Can't find global", "ZQ Object Info");
    return NULL;
  }
  const ChannelInfo *channelInfo = (const ChannelInfo *)LookUp(ZQ_CHANNEL_INFO);
  if (!channelInfo) {
    Report("Can't get global", ZQ_CHANNEL_INFO);
    return NULL;
  }
  if (!item) {
    Report("Null Item ID!!!", "Impossible event");
    return NULL;
  }
  // The zero fill matters: counts, entries, envelopes' parent group and panel handles all start
  // empty, so the release calls can run on an instance whose catalogue was only partly built.
  MixerBlock *block = (MixerBlock *)calloc(1, sizeof(MixerBlock));
  if (!block) return NULL;
  MixerInstance *instance = &block->instance;
  snprintf(instance->description, sizeof instance->description, "%s", "Shapeset Mixer");
  instance->time = 0.0;
  instance->item = item;
  instance->sceneObjects = MixerSceneObjects;
  instance->itemInfo = itemInfo;
  instance->objectInfo = objectInfo;
  instance->channelInfo = channelInfo;
  instance->panel = &block->panel;
  if (BuildCatalogue(instance) != 0) return instance;
  /* No usable morph: release whatever the build made before it stopped. */
  ReleaseCatalogue(instance);
  const char *name = itemInfo->name(item);
  // The text goes into the module-wide buffer because errorText is read after this function
  // returns, when the block is already freed.
  snprintf(MixerMessage, sizeof MixerMessage, "There are no MORF type VMAPs in object %s",
           name ? name : "");
  if (errorText) *errorText = MixerMessage;
  free(block);
  return NULL;
}

void MixerDestroy(void *data) {
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance) return;
  ReleaseCatalogue(instance);
  // The panel record lies in the same block as the instance, so its window has to be destroyed
  // before the block is freed.
  if (instance->panel && instance->panel->window) {
    WObjDestroy(instance->panel->window);
    instance->panel->window = NULL;
  }
  free(instance); /* the block starts with the instance */
}

const char *MixerCopy(void *to, void *from) {
  MixerInstance *destination = (MixerInstance *)to;
  const MixerInstance *source = (const MixerInstance *)from;
  // Null means no error here, so copying an instance onto itself counts as done and leaves its
  // catalogue alone.
  if (!destination || !source || destination == source) return NULL;
  /* The destination's panel shows entries that are about to go. */
  CloseMixerPanel(destination);
  if (!CopyCatalogue(destination, source)) return "Not enough memory to copy the morph mixer";
  return NULL;
}

const char *MixerDescribe(void *data) {
  MixerInstance *instance = (MixerInstance *)data;
  // The text lives in the instance and is overwritten by the next call. Three morphs in two groups
  // read "Mixing 3 MORFs in 2 Groups "; with one group a space takes the place of the s.
  snprintf(instance->description, sizeof instance->description, "Mixing %d MORFs in %d Group%c ",
           (int)instance->morphCount, (int)instance->groupCount,
           instance->groupCount > 1 ? 's' : ' ');
  return instance->description;
}

const ZqItemID *MixerItemQuery(void *instance) {
  (void)instance;
  return NULL;
}

const char *MixerInit(void *instance, int32_t mode) {
  (void)instance;
  (void)mode;
  return NULL;
}

void MixerCleanup(void *instance) { (void)instance; }

uint32_t MixerFlags(void *instance) {
  (void)instance;
  return ZQ_DISPLACEMENT_FLAGS_MIXER;
}

// The list holds pairs of old and new ID and ends at a null old ID. Only the first pair that
// matches is applied: with A to B followed by B to C, an instance on A ends on B.
void MixerChangeIDs(void *data, const ZqItemID *pairs) {
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || !pairs) return;
  for (; pairs[0]; pairs += 2) {
    if (pairs[0] != instance->item) continue;
    if (pairs[1] == pairs[0]) {
      /* The object itself changed: the panel is built anew at its next opening. */
      CloseMixerPanel(instance);
      RebuildCatalogue(instance);
    } else {
      instance->item = pairs[1];
    }
    return;
  }
}

/* ---- evaluation ------------------------------------------------------------------- */

void UpdateWeights(MixerInstance *instance) {
  if (!instance->entries || !instance->channelInfo) return;
  for (int32_t i = 0; i < instance->morphCount; ++i) {
    MorphEntry *entry = instance->entries[i];
    // An entry without an envelope keeps the weight it already has.
    if (entry && entry->envelope)
      entry->weight = instance->channelInfo->envelopeValue(entry->envelope, instance->time);
  }
}

/* Whether a map name splits into the entry's group and morph names. */
static int NameMatchesEntry(const MorphEntry *entry, const char *name) {
  const char *at = name;
  while (*at && *at != ':' && *at != '.') ++at;
  // The group is compared by address, not by text, so a map whose real group happens to spell the
  // same word is not taken for an ungrouped one.
  if (!*at) return entry->groupName == MixerMiscellaneous && strcmp(entry->morphName, name) == 0;
  // The first separator splits the name: "Face.Smile.L" has group length 4 and is matched against
  // group "Face" and morph "Smile.L".
  const size_t groupLength = (size_t)(at - name);
  return entry->groupName != MixerMiscellaneous && strlen(entry->groupName) == groupLength &&
         memcmp(entry->groupName, name, groupLength) == 0 && strcmp(entry->morphName, at + 1) == 0;
}

/* The entry's map name in the scene's list: at its index, or, when other objects'
 * maps moved the list, where it stands now (the index follows it). Null when gone. */
static const char *EntryMapName(const SceneObjects *scene, MorphEntry *entry) {
  const char *name = scene->vmapName(MORF, entry->mapIndex);
  // The name is checked even when the index is valid, since another map may now stand at that
  // place.
  if (name && NameMatchesEntry(entry, name)) return name;
  const int32_t total = scene->numVMaps(MORF);
  for (int32_t i = 0; i < total; ++i) {
    const char *other = scene->vmapName(MORF, i);
    if (other && NameMatchesEntry(entry, other)) {
      entry->mapIndex = i;
      return other;
    }
  }
  return NULL;
}

void ReselectMaps(MixerInstance *instance) {
  if (!instance->entries || !instance->mesh || !instance->sceneObjects) return;
  for (int32_t i = 0; i < instance->morphCount; ++i) {
    MorphEntry *entry = instance->entries[i];
    if (!entry) continue;
    const char *name = EntryMapName(instance->sceneObjects, entry);
    // A map that is gone gets a null handle, which makes MixerEvaluate pass over the entry while
    // its weight and envelope stay.
    entry->mapHandle = name ? instance->mesh->selectVMap(instance->mesh, MORF, name) : NULL;
  }
}

const char *MixerNewTime(void *data, int32_t frame, double time) {
  (void)frame;
  MixerInstance *instance = (MixerInstance *)data;
  // The order counts: UpdateWeights reads this time, the panel shows the weights it produces, and
  // ReselectMaps needs the mesh fetched below.
  instance->time = time;
  UpdateWeights(instance);
  RefreshPanelValues(instance);
  instance->mesh = instance->objectInfo ? instance->objectInfo->meshInfo(instance->item, 0) : NULL;
  if (instance->mesh) ReselectMaps(instance);
  return NULL;
}

// Reads whichever map is currently selected in the mesh, so the caller selects the entry's map
// first. Returns 0 and leaves out untouched when the point has no value there. A weight of 0.5 and
// a value of (2, 0, -4) give (1, 0, -2).
int32_t MorphOffset(const MorphEntry *entry, const MeshAccessor *mesh, ZqPointID point,
                    double out[3]) {
  float value[3];
  if (!mesh->pointVGet(mesh, point, value)) return 0;
  const double w = entry->weight;
  out[0] = w * (double)value[0];
  out[1] = w * (double)value[1];
  out[2] = w * (double)value[2];
  return 1;
}

void MixerEvaluate(void *data, PointAccess *access) {
  const MixerInstance *instance = (const MixerInstance *)data;
  const MeshAccessor *mesh = access->mesh;
  MorphEntry *const *entries = instance->entries;
  if (!mesh || !entries) return;
  const int32_t count = instance->morphCount;
  const ZqPointID point = access->point;
  /* Summed in catalogue order into locals, then stored: the same additions as adding
   * to the record each time, without a store per morph. */
  double x = access->pos[0], y = access->pos[1], z = access->pos[2];
  for (int32_t i = 0; i < count; ++i) {
    const MorphEntry *entry = entries[i];
    if (!entry || !entry->mapHandle) continue;
    // The selection is made on the accessor handed in with this point, not on the instance's mesh,
    // because several threads evaluate at once. A negative result means the map could not be
    // selected, and the morph adds nothing.
    if (mesh->selectVMapByHandle(mesh, entry->mapHandle) < 0) continue;
    double offset[3];
    if (!MorphOffset(entry, mesh, point, offset)) continue;
    x += offset[0];
    y += offset[1];
    z += offset[2];
  }
  access->pos[0] = x;
  access->pos[1] = y;
  access->pos[2] = z;
}
