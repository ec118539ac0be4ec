/* PatternRig's module record and server table, its startup and shutdown. */
#include "texture_driver.h"

/* Each handler followed by its interface, in the host's table order; the three interfaces
 * share one activation, since one options panel serves every kind. */
static const ServerEntry PatternServers[] = {
    {ZQ_CLASS_CHANNEL_HANDLER, "ZQ_TextureChannel", TextureChannelActivate, NULL},
    {ZQ_CLASS_CHANNEL_INTERFACE, "ZQ_TextureChannel", TextureDriverInterface, NULL},
    {ZQ_CLASS_ITEM_MOTION_HANDLER, "ZQ_TextureMotion", TextureMotionActivate, NULL},
    {ZQ_CLASS_ITEM_MOTION_INTERFACE, "ZQ_TextureMotion", TextureDriverInterface, NULL},
    {ZQ_CLASS_IMAGE_FILTER_HANDLER, "ZQ_TextureFilter", TextureFilterActivate, NULL},
    {ZQ_CLASS_IMAGE_FILTER_INTERFACE, "ZQ_TextureFilter", TextureDriverInterface, NULL},
    {NULL, NULL, NULL, NULL},
};

/* Nothing to start: the services are looked up by the activations. The host only tests
 * the result for null. */
static void *PatternStartup(void) { return (void *)(uintptr_t)4; }

/* The texture editor entries still held go back to the host before the module unloads:
 * an entry outlives the instances only of a kind that had none when it was subscribed,
 * and its event callback must not point into an unloaded module. */
static void PatternShutdown(void) { ReleaseEditorEntries(); }

extern "C" __attribute__((visibility("default"))) const ModuleRecord _mod_descrip = {
    ZQ_MODULE_SYNC_WORD, ZQ_MODULE_RECORD_VERSION, ZQ_MODULE_SYSTEM_VERSION,
    PatternStartup,      PatternShutdown,          PatternServers,
};
