/* TextureDriver instances: create and destroy per kind, and the copy, load, save and
 * describe that all three kinds share. */
#include <stdio.h>
#include <stdlib.h>

#include "texture_driver.h"

// These stay null until an activation's service lookup fills them: handler activations ask for the
// first two, interface activations for the other four. Code here therefore tests a service and its
// function pointer before each call.
const InfoMessages *PatternInfo;
const TextureFunctions *PatternTextures;
const TextureEditor *PatternTextureEditor;
const XPanelFuncs *PatternXPanel;
const PanelFuncs *PatternPanels;
InstanceUpdateFunc PatternInstanceUpdate;
// Create counts up and destroy counts down, per kind; reaching zero gives that kind's editor entry
// back.
int32_t liveCount[KIND_COUNT];
ZqEditorEntryID editorEntry[KIND_COUNT];
// Head of a doubly linked list, newest first, threaded through the instances themselves.
TextureDriver *liveDrivers;
// Left by the latest evaluations for the change notices, which set a texture to them. A channel
// writes both, a motion only the time, a filter only the frame.
int32_t evalFrame;
double evalTime;

// Indexed by kind, so the rows must keep the order of the kind constants. The last column is the
// default axis: X, Y and Z in turn. The filter asks for a colour texture because its blend reads
// three output values.
const DriverKindInfo driverKinds[KIND_COUNT] = {
    {ZQ_CLASS_CHANNEL_HANDLER, "ZQ_TextureChannel", "Texture Channel", ZQ_TEXTURE_SCALAR, 0},
    {ZQ_CLASS_ITEM_MOTION_HANDLER, "ZQ_TextureMotion", "Texture Motion", ZQ_TEXTURE_SCALAR, 1},
    {ZQ_CLASS_IMAGE_FILTER_HANDLER, "ZQ_TextureFilter", "Texture Filter", ZQ_TEXTURE_COLOUR, 2},
};

static void FormatDescription(TextureDriver *driver) {
  snprintf(driver->description, sizeof driver->description, " Scale: %.2f", driver->scale);
}

// An unknown kind, such as -1, is treated as a channel and gives axis 0, so the table is never
// read out of bounds.
int32_t DefaultAxis(int32_t kind) {
  if (kind < 0 || kind >= KIND_COUNT) kind = KIND_CHANNEL;
  return driverKinds[kind].defaultAxis;
}

static void LinkLive(TextureDriver *driver) {
  driver->previousLive = NULL;
  driver->nextLive = liveDrivers;
  if (liveDrivers) liveDrivers->previousLive = driver;
  liveDrivers = driver;
}

static void UnlinkLive(TextureDriver *driver) {
  if (driver->previousLive)
    driver->previousLive->nextLive = driver->nextLive;
  else if (liveDrivers == driver)
    liveDrivers = driver->nextLive;
  if (driver->nextLive) driver->nextLive->previousLive = driver->previousLive;
  driver->previousLive = driver->nextLive = NULL;
}

// Compares handles only, so a foreign texture is never dereferenced. Null is turned away first
// because an instance whose texture could not be made holds null too and would match.
TextureDriver *DriverOfTexture(ZqTextureID texture) {
  if (!texture) return NULL;
  for (TextureDriver *driver = liveDrivers; driver; driver = driver->nextLive)
    if (driver->texture == texture) return driver;
  return NULL;
}

static void *DriverCreate(int32_t kind, void *context, ZqItemID item) {
  TextureDriver *driver = (TextureDriver *)calloc(1, sizeof(TextureDriver));
  if (!driver) return NULL;
  driver->offset = 0.0;
  driver->scale = 1.0;
  driver->hostArg1 = context;
  driver->hostArg2 = (void *)item;
  driver->editorTitle = NULL;
  driver->kind = kind;
  driver->axis = DefaultAxis(kind);
  // The table is kept per instance, so the texture is later used and destroyed through the one
  // that made it, even if PatternTextures has changed since.
  driver->funcs = PatternTextures;
  // The instance goes in as the texture's user data, which is how an editor event finds its way
  // back. Without the service the instance is still made, with a null texture.
  if (driver->funcs && driver->funcs->create)
    driver->texture = driver->funcs->create(driverKinds[kind].valueType,
                                            driverKinds[kind].textureName, NULL, driver);
  FormatDescription(driver);
  ++liveCount[kind];
  LinkLive(driver);
  return driver;
}

// The kind comes from the handler's own callback, not from the instance, because DriverCopy can
// overwrite the instance's kind and the counts must match those of create.
static void DriverDestroy(int32_t kind, void *instance) {
  TextureDriver *driver = (TextureDriver *)instance;
  if (!driver) return;
  UnlinkLive(driver);
  if (--liveCount[kind] == 0 && PatternTextureEditor && PatternTextureEditor->release &&
      editorEntry[kind]) {
    PatternTextureEditor->release(editorEntry[kind]);
    editorEntry[kind] = NULL;
  }
  if (driver->funcs && driver->funcs->destroy) driver->funcs->destroy(driver->texture);
  free(driver);
}

// The error text slot is left unwritten in all three creates; a null result is the only sign of
// failure.
void *ChannelCreate(void *context, ZqItemID item, const char **) {
  return DriverCreate(KIND_CHANNEL, context, item);
}
void *MotionCreate(void *context, ZqItemID item, const char **) {
  return DriverCreate(KIND_MOTION, context, item);
}
void *FilterCreate(void *context, ZqItemID item, const char **) {
  return DriverCreate(KIND_FILTER, context, item);
}
void ChannelDestroy(void *instance) { DriverDestroy(KIND_CHANNEL, instance); }
void MotionDestroy(void *instance) { DriverDestroy(KIND_MOTION, instance); }
void FilterDestroy(void *instance) { DriverDestroy(KIND_FILTER, instance); }

/* The destination takes every setting of the source, its kind included, and keeps only
 * its own texture (whose content becomes a copy of the source's), with the table that
 * made it and its place among the live instances. */
const char *DriverCopy(void *to, void *from) {
  TextureDriver *dest = (TextureDriver *)to;
  const TextureDriver *src = (const TextureDriver *)from;
  if (!dest || !src || dest == src) return NULL;
  if (dest->funcs && dest->funcs->copy) dest->funcs->copy(dest->texture, src->texture);
  // The assignment below overwrites the whole struct. Without these saved members two instances
  // would own one texture, destroying it twice, and the live list would be broken.
  ZqTextureID texture = dest->texture;
  const TextureFunctions *funcs = dest->funcs;
  TextureDriver *previousLive = dest->previousLive, *nextLive = dest->nextLive;
  *dest = *src;
  dest->texture = texture;
  dest->funcs = funcs;
  dest->previousLive = previousLive;
  dest->nextLive = nextLive;
  return NULL;
}

/* Scale, offset and axis without tag or length, then the texture's own data. */
const char *DriverSave(void *instance, const SaveStream *stream) {
  TextureDriver *driver = (TextureDriver *)instance;
  if (!driver || !stream) return NULL;
  // Stored as 32-bit floats, so a scale of 0.1 comes back as about 0.100000001. With no tags,
  // order alone tells the values apart: load must read scale, offset, axis, then texture.
  float scale = (float)driver->scale;
  float offset = (float)driver->offset;
  int32_t axis = driver->axis;
  if (stream->writeFloats) {
    stream->writeFloats(stream->data, &scale, 1);
    stream->writeFloats(stream->data, &offset, 1);
  }
  if (stream->writeInts) stream->writeInts(stream->data, &axis, 1);
  if (driver->funcs && driver->funcs->save) driver->funcs->save(driver->texture, stream);
  return NULL;
}

/* Reads what save wrote. What a read gives back is the host's own, so it is not looked
 * at: each value starts as the instance's own and is stored whatever the read gave, so
 * that a value the stream does not hold keeps the instance's. An axis other than 0, 1
 * or 2 falls back to the kind's default, since the evaluations index three-component
 * vectors with it. */
const char *DriverLoad(void *instance, const LoadStream *stream) {
  TextureDriver *driver = (TextureDriver *)instance;
  if (!driver || !stream) return NULL;
  if (stream->readFloats) {
    float scale = (float)driver->scale;
    stream->readFloats(stream->data, &scale, 1);
    driver->scale = scale;
    float offset = (float)driver->offset;
    stream->readFloats(stream->data, &offset, 1);
    driver->offset = offset;
  }
  if (stream->readInts) {
    int32_t axis = driver->axis;
    stream->readInts(stream->data, &axis, 1);
    driver->axis = axis;
  }
  if (driver->axis < 0 || driver->axis > 2) driver->axis = DefaultAxis(driver->kind);
  if (driver->funcs && driver->funcs->load) driver->funcs->load(driver->texture, stream);
  return NULL;
}

// The text is rebuilt on each call since the scale may have changed; 1.0 gives " Scale: 1.00". It
// lives inside the instance and is gone once that is destroyed.
const char *DriverDescribe(void *instance) {
  TextureDriver *driver = (TextureDriver *)instance;
  if (!driver) return NULL;
  FormatDescription(driver);
  return driver->description;
}

uint32_t ChannelFlags(void *) { return ZQ_HANDLER_FLAGS_NONE; }
uint32_t DriverFlags(void *) { return ZQ_HANDLER_FLAGS_NONE; }
