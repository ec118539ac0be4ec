/* The "Audio Channel" panel: a value panel of the host's "ZQXPanel" service over the
 * instance's Offset, Scale, Filter Strength and sound file, with a "Load Audio" button
 * that asks the host for a file. Every change that alters the channel's output is
 * announced with "Instance Update". */
#include <string.h>

#include "audio_driver.h"

#define ID_OFFSET 0x8001u
#define ID_SCALE 0x8002u
#define ID_LOAD_AUDIO 0x8003u /* the button; its value is the speed */
#define ID_NAME 0x8004u
#define ID_STRENGTH 0x8005u

#define RESULT_SIZE 512

static const XPanelControl controlTable[] = {
    {ID_OFFSET, "Offset", ZQ_XCTL_FLOAT},
    {ID_SCALE, "Scale", ZQ_XCTL_FLOAT},
    {ID_STRENGTH, "Filter Strength", ZQ_XCTL_FLOAT},
    {ID_LOAD_AUDIO, "Load Audio", ZQ_XCTL_BUTTON},
    {ID_NAME, "Name", ZQ_XCTL_STRING},
    {0, NULL, NULL},
};

static const XPanelData dataTable[] = {
    {ID_OFFSET, "Offset", ZQ_XDATA_FLOAT},
    {ID_SCALE, "Scale", ZQ_XDATA_FLOAT},
    {ID_STRENGTH, "Filter Strength", ZQ_XDATA_FLOAT},
    {ID_LOAD_AUDIO, "Load Audio", ZQ_XDATA_FLOAT},
    {ID_NAME, "Name", ZQ_XDATA_STRING},
    {0, NULL, NULL},
};

static const XPanelHint hintList[] = {
    ZQ_XHINT_LABEL_TAG,
    0,
    (XPanelHint) "Audio Channel",
    0,
    ZQ_XHINT_BUTTON_TAG,
    ID_LOAD_AUDIO,
    (XPanelHint)LoadAudioHandler,
    ZQ_XHINT_GROUP_TAG,
    ID_LOAD_AUDIO,
    ID_NAME,
    0,
    0,
};

/* What get hands back for the numeric ids; valid until the next get of any panel. */
static double valueBuffer;

static int32_t NotifyChange(AudioDriverInstance *driver) {
  return AudioInstanceUpdate ? AudioInstanceUpdate(ZQ_CLASS_CHANNEL_HANDLER, driver) : 0;
}

/* Opens `name` and, when it opened, makes it the instance's sound. A name equal to the
 * current one, or one that cannot be opened, changes nothing. */
static int OpenNamedSound(AudioDriverInstance *driver, const char *name) {
  if (strcmp(name, driver->fileName) == 0) return 0;
  int32_t status = 0;
  AudioWave *wave = AudioOpenWave(0, &status, name);
  if (!wave) return 0;
  AdoptWave(driver, wave, name);
  return 1;
}

static double ReadDouble(const void *value) {
  double v;
  memcpy(&v, value, sizeof v);
  return v;
}

const void *AudioPanelGet(void *instance, uint32_t id) {
  const AudioDriverInstance *driver = (const AudioDriverInstance *)instance;
  if (!driver) return NULL;
  switch (id) {
    case ID_OFFSET: valueBuffer = driver->offset; return &valueBuffer;
    case ID_SCALE: valueBuffer = driver->scale; return &valueBuffer;
    case ID_LOAD_AUDIO: valueBuffer = driver->speed; return &valueBuffer;
    case ID_NAME: return driver->fileName;
    case ID_STRENGTH: valueBuffer = (double)driver->filterStrength; return &valueBuffer;
    default: return NULL;
  }
}

/* A null value is refused like an unknown id. */
int32_t AudioPanelSet(void *instance, uint32_t id, const void *value) {
  AudioDriverInstance *driver = (AudioDriverInstance *)instance;
  if (!driver || !value) return 0;
  switch (id) {
    case ID_OFFSET:
      driver->offset = ReadDouble(value);
      NotifyChange(driver);
      return 1;
    case ID_SCALE:
      driver->scale = ReadDouble(value);
      NotifyChange(driver);
      return 1;
    case ID_LOAD_AUDIO: /* the speed does not enter the evaluation: no notice */
      driver->speed = ReadDouble(value);
      return 1;
    case ID_NAME:
      if (OpenNamedSound(driver, (const char *)value)) NotifyChange(driver);
      return 1;
    case ID_STRENGTH:
      driver->filterStrength = (float)ReadDouble(value);
      BuildSmoothingKernel(driver->filterStrength, AUDIO_TAPS, driver->weights);
      NotifyChange(driver);
      return 1;
    default: return 0;
  }
}

/* The "Load Audio" button: asks the host for a sound file and opens it. Gives the file
 * request's result when it did not complete, else the notice's result, or 0 when nothing
 * changed. */
int32_t LoadAudioHandler(ZqXPanelID panel, uint32_t id) {
  (void)id;
  if (!AudioXPanel || !AudioXPanel->itemData) return 0;
  AudioDriverInstance *driver = (AudioDriverInstance *)AudioXPanel->itemData(panel, 0);
  if (!driver || !AudioFileRequest) return 0;

  char result[RESULT_SIZE];
  result[0] = '\0';
  FileRequestRecord request;
  request.version = 1;
  request.flags = 0;
  request.title = "Load Audio";
  request.fileType = "Audio";
  request.folder = "";
  request.baseName = driver->fileName;
  request.result = result;
  request.resultSize = RESULT_SIZE;
  request.reserved8 = 0;
  int32_t status = AudioFileRequest(ZQ_FILE_REQUEST_LOAD, &request);
  if (status != 0) return status;
  if (!request.result) return 0;
  /* A name written into our buffer ends inside it, whatever the host wrote. */
  if (request.result == result) result[RESULT_SIZE - 1] = '\0';
  if (!OpenNamedSound(driver, request.result)) return 0;
  return NotifyChange(driver);
}

/* The "ZQXPanel" reference is kept only when the service is found. */
ZqXPanelID BuildAudioPanel(ServiceLookup lookup, AudioDriverInstance *driver) {
  const XPanelFuncs *found = (const XPanelFuncs *)lookup(ZQ_XPANEL, 0);
  if (!found) return NULL;
  AudioXPanel = found;
  if (!found->create || !found->hints || !found->describe || !found->bind || !found->setItemData)
    return NULL;
  ZqXPanelID panel = found->create(ZQ_XPANEL_FORM, controlTable);
  if (!panel) return NULL;
  found->hints(panel, 0, hintList);
  found->describe(panel, dataTable, AudioPanelGet, AudioPanelSet);
  found->bind(panel, driver);
  found->setItemData(panel, 0, driver);
  return panel;
}
