/* PatternRig's shared instance, its per-kind constants and the module-wide state.
 *
 * One texture-sampling core drives three host pipelines: a channel (kind 0), an item's
 * motion (kind 1) and a rendered image (kind 2). Every instance of every kind is a
 * TextureDriver; the module-wide state below is plain zero-initialised memory shared by
 * all of them, relying on the host calling one operation at a time. */
#ifndef PATTERNRIG_TEXTURE_DRIVER_H
#define PATTERNRIG_TEXTURE_DRIVER_H

#include "zq_eval.h"
#include "zq_info_messages.h"
#include "zq_instance_update.h"
#include "zq_module.h"
#include "zq_panels.h"
#include "zq_stream.h"
#include "zq_texture.h"
#include "zq_texture_editor.h"
#include "zq_xpanel.h"

enum DriverKind { KIND_CHANNEL = 0, KIND_MOTION = 1, KIND_FILTER = 2, KIND_COUNT = 3 };

#define DESCRIPTION_SIZE 100

typedef struct TextureDriver {
  void *hostArg1; /* the host's first create argument, carried by copy */
  void *hostArg2; /* the host's second create argument, carried by copy */
  double offset;  /* added to the scaled value; the filter's plane depth */
  double scale;   /* multiplies the value; the filter's image covers 1/scale */
  int32_t axis;   /* 0 X, 1 Y, 2 Z; always one of these when an evaluation runs */
  int32_t kind;   /* DriverKind */
  char description[DESCRIPTION_SIZE];
  ZqTextureID texture;     /* made at create; its user data is this instance */
  const char *editorTitle; /* never set; handed to the texture editor's open */
  /* The service table that made `texture`, which also destroys, copies, saves and loads
   * it: a later activation that finds "Texture Functions" missing leaves the module-wide
   * reference null, and the live instances must still reach their textures. */
  const TextureFunctions *funcs;
  /* The live instances, linked so that an editor event, which names only a texture, can
   * find the instance that owns it and so the table that made it. */
  struct TextureDriver *previousLive, *nextLive;
} TextureDriver;

/* What tells the kinds apart. */
typedef struct DriverKindInfo {
  const char *className; /* the handler class */
  const char *serverName;
  const char *textureName;
  int32_t valueType; /* ZQ_TEXTURE_SCALAR or ZQ_TEXTURE_COLOUR */
  int32_t defaultAxis;
} DriverKindInfo;

extern const DriverKindInfo driverKinds[KIND_COUNT];

/* Module-wide state, zero at load. */
extern const InfoMessages *PatternInfo;           /* required by the handlers, never called */
extern const TextureFunctions *PatternTextures;   /* stored by every handler activation */
extern const TextureEditor *PatternTextureEditor; /* stored by the interface activation */
extern const XPanelFuncs *PatternXPanel;          /* stored by the interface activation */
extern const PanelFuncs *PatternPanels;           /* stored by the interface activation */
extern InstanceUpdateFunc PatternInstanceUpdate;  /* stored by the interface activation */
extern int32_t liveCount[KIND_COUNT];             /* live instances per kind */
extern ZqEditorEntryID editorEntry[KIND_COUNT];   /* texture-editor entries per kind */
extern TextureDriver *liveDrivers;                /* every live instance, latest first */
extern int32_t evalFrame;                         /* frame of the latest evaluation carrying one */
extern double evalTime;                           /* time of the latest evaluation carrying one */

/* Instance operations (instance.cpp). */
void *ChannelCreate(void *context, ZqItemID item, const char **errorText);
void *MotionCreate(void *context, ZqItemID item, const char **errorText);
void *FilterCreate(void *context, ZqItemID item, const char **errorText);
void ChannelDestroy(void *instance);
void MotionDestroy(void *instance);
void FilterDestroy(void *instance);
const char *DriverCopy(void *to, void *from);
const char *DriverLoad(void *instance, const LoadStream *stream);
const char *DriverSave(void *instance, const SaveStream *stream);
const char *DriverDescribe(void *instance);
/* The kind's own axis; a kind out of range counts as a channel's. */
int32_t DefaultAxis(int32_t kind);
/* The live instance whose texture it is, or null (a null texture is nobody's). */
TextureDriver *DriverOfTexture(ZqTextureID texture);
uint32_t ChannelFlags(void *instance);
uint32_t DriverFlags(void *instance); /* motion and filter */

/* Evaluations (evaluate.cpp, filter.cpp). */
void initSamplePoint(SamplePoint *sample);
int32_t SampleAxis(const TextureDriver *driver);
void ChannelEvaluate(void *instance, const ChannelEvalRecord *access);
void MotionEvaluate(void *instance, const MotionEvalRecord *access);
void FilterProcess(void *instance, const FilterEvalRecord *image);

/* Handler activations (activation.cpp). */
int32_t TextureChannelActivate(int32_t version, ServiceLookup lookup, void *record);
int32_t TextureMotionActivate(int32_t version, ServiceLookup lookup, void *record);
int32_t TextureFilterActivate(int32_t version, ServiceLookup lookup, void *record);

/* Value ids of the options panel: its three values and the "Texture" button. */
#define PANEL_ID_OFFSET 0x8001u
#define PANEL_ID_SCALE 0x8002u
#define PANEL_ID_AXIS 0x8003u
#define PANEL_ID_TEXTURE 0x8004u

/* The texture mapping options panel (panel.cpp, panel_values.cpp, panel_events.cpp). */
int32_t TextureDriverInterface(int32_t version, ServiceLookup lookup, void *record);
void SubscribeEditorEntries(void);
void ReleaseEditorEntries(void);
void buildTexturePanel(TextureDriver *driver);
const void *getValue(void *instance, uint32_t id);
int32_t setValue(void *instance, uint32_t id, const void *value);
int32_t onApplyTexture(ZqXPanelID panel, uint32_t id);
void onPanelChange(ZqXPanelID panel, uint32_t id, const void *value, int32_t event);
int32_t onEditorEvent(ZqTextureID texture, void *unused, int32_t event);

#endif
