/* SoundRig's module record and server table, its startup and shutdown. */
#include "audio_driver.h"

static const ServerEntry AudioServers[] = {
    {ZQ_CLASS_CHANNEL_HANDLER, AUDIO_SERVER_NAME, AudioChannelActivate, NULL},
    {ZQ_CLASS_CHANNEL_INTERFACE, AUDIO_SERVER_NAME, AudioInterfaceActivate, NULL},
    {NULL, NULL, NULL, NULL},
};

/* What startup hands back: a pointer to the module's name and a null. */
static const char *const AudioStartupPair[2] = {"SoundRig", NULL};

/* Starts the audio library; its result does not matter, since waves open without it. */
static void *SoundRigStartup(void) {
  AudioStartUp();
  return (void *)AudioStartupPair;
}

/* The host destroys every instance (closing its wave) before it shuts the module down. */
static void SoundRigShutdown(void) { AudioShutDown(); }

extern "C" __attribute__((visibility("default"))) const ModuleRecord _mod_descrip = {
    ZQ_MODULE_SYNC_WORD, ZQ_MODULE_RECORD_VERSION, ZQ_MODULE_SYSTEM_VERSION,
    SoundRigStartup,     SoundRigShutdown,         AudioServers,
};
