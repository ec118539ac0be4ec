/* The instance operations: create, destroy, copy, load, save, describe and flags, and the
 * one place a new wave replaces an old one. Each wave is closed exactly once, by the
 * instance that holds it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audio_driver.h"

/* Closes the instance's wave, if it holds one, and forgets it. */
static void CloseWave(AudioDriverInstance *driver) {
  AudioWave *wave = driver->wave;
  driver->wave = NULL;
  if (wave) wave->close(wave);
}

void AdoptWave(AudioDriverInstance *driver, AudioWave *wave, const char *name) {
  size_t length = strnlen(name, AUDIO_NAME_CHARS);
  memcpy(driver->fileName, name, length);
  driver->fileName[length] = '\0';
  CloseWave(driver);
  driver->wave = wave;
}

/* The error text is left alone: creation fails only for want of memory, and then the
 * host learns it from the null result. */
void *AudioDriverCreate(void *context, ZqItemID item, const char **errorText) {
  (void)errorText;
  AudioDriverInstance *driver = (AudioDriverInstance *)calloc(1, sizeof *driver);
  if (!driver) return NULL;
  driver->hostValueA = context;
  driver->hostValueB = item;
  driver->offset = 0.0;
  driver->scale = 1.0;
  driver->speed = 1.0;
  driver->timeOffset = 0.0;
  driver->filterStrength = AUDIO_DEFAULT_STRENGTH;
  BuildSmoothingKernel(driver->filterStrength, AUDIO_TAPS, driver->weights);
  return driver;
}

void AudioDriverDestroy(void *instance) {
  AudioDriverInstance *driver = (AudioDriverInstance *)instance;
  if (!driver) return;
  CloseWave(driver);
  free(driver);
}

/* The copy gets every setting but not the wave: it opens its own from the copied name at
 * its first evaluation, so the two instances never share a wave. Copying an instance onto
 * itself changes nothing (it would otherwise close its own wave). */
const char *AudioDriverCopy(void *to, void *from) {
  AudioDriverInstance *target = (AudioDriverInstance *)to;
  const AudioDriverInstance *source = (const AudioDriverInstance *)from;
  if (!target || !source || target == source) return NULL;
  CloseWave(target);
  memcpy(target, source, sizeof *target);
  target->wave = NULL;
  return NULL;
}

/* Four floats in this order. The file name and the filter strength are not saved. */
const char *AudioDriverSave(void *instance, const SaveStream *stream) {
  const AudioDriverInstance *driver = (const AudioDriverInstance *)instance;
  if (!driver || !stream || !stream->writeFloats) return NULL;
  const double fields[4] = {driver->offset, driver->scale, driver->speed, driver->timeOffset};
  for (int i = 0; i < 4; ++i) {
    float value = (float)fields[i];
    stream->writeFloats(stream->data, &value, 1);
  }
  return NULL;
}

/* Reads the four floats back in the order they were saved. What a read gives back is
 * the host's own, so it is not looked at: each field's value is the starting point of
 * its read and is stored whatever the read gave, so that a value the stream does not
 * hold (a short or damaged block) leaves its field as it was, rather than taking the
 * value read before it. */
const char *AudioDriverLoad(void *instance, const LoadStream *stream) {
  AudioDriverInstance *driver = (AudioDriverInstance *)instance;
  if (!driver || !stream || !stream->readFloats) return NULL;
  double *fields[4] = {&driver->offset, &driver->scale, &driver->speed, &driver->timeOffset};
  for (int i = 0; i < 4; ++i) {
    float value = (float)*fields[i];
    stream->readFloats(stream->data, &value, 1);
    *fields[i] = (double)value;
  }
  return NULL;
}

/* Cut to the buffer whatever the numbers are. */
const char *AudioDriverDescribe(void *instance) {
  AudioDriverInstance *driver = (AudioDriverInstance *)instance;
  if (!driver) return "";
  snprintf(driver->description, sizeof driver->description, " Scale: %.2f Speed %2f", driver->scale,
           driver->speed);
  return driver->description;
}

uint32_t AudioDriverFlags(void *instance) {
  (void)instance;
  return ZQ_HANDLER_FLAGS_NONE;
}
