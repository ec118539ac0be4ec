/* BlendRig's module record, server table, startup and shutdown. */
#include "panel.h"

/* The key image the panel's key markers show (MIXER_KEY_MARKER_IMAGE): 11 x 13, two
 * bytes a row. */

static const uint8_t KeyImageRows[26] = {
    0x00, 0x00, 0x00, 0x0E, 0x00, 0x1B, 0x00, 0x11, 0x00, 0x1B, 0x00, 0x0E, 0x00,
    0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x1C, 0x00, 0x04, 0x00, 0x0C,
};

static const MonoImageDef KeyImages[2] = {
    {MIXER_KEY_MARKER_IMAGE, KeyImageRows, 11, 13},
    {0, NULL, 0, 0},
};

/* What a successful startup gives the host. */
static uint32_t StartupPair[2] = {0x00000045u, 0};

static void *MixerStartup(void) {
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    /* A failure inside the frame: give up, or register again. */
    if (!CkptPropogate()) return NULL;
  }
  MonoImageDefsAdd(KeyImages);
  CkptEnd();
  return StartupPair;
}

static void MixerShutdown(void) {}

static const ServerEntry MixerServers[] = {
    {ZQ_CLASS_DISPLACEMENT_HANDLER, "ZQ_MorphMixer", MixerActivate, NULL},
    {ZQ_CLASS_DISPLACEMENT_INTERFACE, "ZQ_MorphMixer", MixerInterfaceActivate, NULL},
    {NULL, NULL, NULL, NULL},
};

extern "C" __attribute__((visibility("default"))) const ModuleRecord _mod_descrip = {
    ZQ_MODULE_SYNC_WORD,
    ZQ_MODULE_RECORD_VERSION,
    ZQ_MODULE_SYSTEM_VERSION,
    MixerStartup,
    MixerShutdown,
    MixerServers,
};
