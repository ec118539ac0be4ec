/* SoundRig's instance and module-wide state.
 *
 * An AudioDriverInstance drives one animation channel from a sound file: at every
 * evaluation it fetches a 20 ms window of the sound around the channel's time as 32
 * unsigned 8-bit samples, smooths the samples around the window's centre with a 31-tap
 * kernel, and adds the scaled result to the channel's value. The module-wide state is
 * plain zero-initialised memory shared by all instances; every call comes from the host
 * one at a time. */
#ifndef SOUNDRIG_AUDIO_DRIVER_H
#define SOUNDRIG_AUDIO_DRIVER_H

#include "zq_eval.h"
#include "zq_file_request.h"
#include "zq_info_messages.h"
#include "zq_instance_update.h"
#include "zq_module.h"
#include "zq_stream.h"
#include "zq_xpanel.h"
#include "zqaudio3.h"

#define AUDIO_SERVER_NAME "ZQ_SoundRig"

#define AUDIO_NAME_CHARS 100       /* a chosen name keeps its first 100 characters */
#define AUDIO_DESCRIPTION_SIZE 100 /* describe's text, terminator included */
#define AUDIO_TAPS 16              /* the centre weight and 15 side weights */
#define AUDIO_WINDOW 32            /* samples per evaluation; index 16 is the centre */
#define AUDIO_CENTRE 16
#define AUDIO_WINDOW_MS 20 /* the window's length in milliseconds */
#define AUDIO_DEFAULT_STRENGTH 100.0f

/* One 8-bit step of a sample, as a level: 1/128. */
#define AUDIO_LEVEL_STEP 0.0078125

typedef struct AudioDriverInstance {
  void *hostValueA;    /* the host's first create argument, kept as received */
  ZqItemID hostValueB; /* the host's second create argument, kept as received */
  AudioWave *wave;     /* the open sound, owned by this instance; or null */
  double offset;       /* added to the channel's output */
  double scale;        /* multiplies the smoothed amplitude */
  double speed;        /* saved, described and shown; not used by the evaluation */
  double timeOffset;   /* seconds added to the channel's time before the window is placed */
  char fileName[AUDIO_NAME_CHARS + 1]; /* the sound's file; empty: none chosen */
  char description[AUDIO_DESCRIPTION_SIZE];
  float filterStrength;          /* the kernel's width */
  float weights[AUDIO_TAPS];     /* always BuildSmoothingKernel(filterStrength) */
  uint8_t samples[AUDIO_WINDOW]; /* the last window fetched */
} AudioDriverInstance;

/* Module-wide service references, written by the activations (activation.cpp). */
extern const InfoMessages *AudioInfo; /* handler activation; the interface reports through it */
extern void *AudioTextures;           /* required by the handler activation, never called */
extern InstanceUpdateFunc AudioInstanceUpdate;
extern FileRequestFunc AudioFileRequest;
extern const XPanelFuncs *AudioXPanel; /* stored when the panel is built and it is found */

/* Instance operations (instance.cpp). */
void *AudioDriverCreate(void *context, ZqItemID item, const char **errorText);
void AudioDriverDestroy(void *instance);
const char *AudioDriverCopy(void *to, void *from);
const char *AudioDriverLoad(void *instance, const LoadStream *stream);
const char *AudioDriverSave(void *instance, const SaveStream *stream);
const char *AudioDriverDescribe(void *instance);
uint32_t AudioDriverFlags(void *instance);

/* Replaces the instance's sound with `wave`, opened from `name`: keeps the name's first
 * AUDIO_NAME_CHARS characters, then closes the previous wave (instance.cpp). */
void AdoptWave(AudioDriverInstance *driver, AudioWave *wave, const char *name);

/* Fills weights[0 .. count-1]: weights[0] for the centre sample, weights[i] for the two
 * samples i places either side, normalised so that the centre plus twice the sides is 1
 * (kernel.cpp). */
void BuildSmoothingKernel(float strength, int32_t count, float *weights);

/* The channel evaluation (evaluate.cpp). */
void AudioDriverEvaluate(void *instance, const ChannelEvalRecord *access);

/* The panel (panel.cpp): built for an instance, or null. */
ZqXPanelID BuildAudioPanel(ServiceLookup lookup, AudioDriverInstance *driver);
const void *AudioPanelGet(void *instance, uint32_t id);
int32_t AudioPanelSet(void *instance, uint32_t id, const void *value);
int32_t LoadAudioHandler(ZqXPanelID panel, uint32_t id);

/* Activations (activation.cpp). */
int32_t AudioChannelActivate(int32_t version, ServiceLookup lookup, void *record);
int32_t AudioInterfaceActivate(int32_t version, ServiceLookup lookup, void *record);

#endif
