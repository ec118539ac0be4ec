/* The texture editor hookup and the options panel's events: the three editor clients,
 * the "Texture" button, and the notices that make the host evaluate an instance again
 * after the user changed its settings or its texture. */
#include "texture_driver.h"

/* The editor's client per kind, in DriverKind order. */
static const char *const editorClients[KIND_COUNT] = {"TextureChannel", "TextureMotion",
                                                      "TextureFilter"};
/* Flag value of every client entry: the host's expected value for these clients. */
#define EDITOR_CLIENT_FLAGS 0x1Eu

/* Subscribes, channel first, then filter, then motion, each kind's entry that is not
 * there yet. An entry the host could not make (null) is kept as it came, so the next
 * activation tries again. */
void SubscribeEditorEntries(void) {
  static const int32_t order[KIND_COUNT] = {KIND_CHANNEL, KIND_FILTER, KIND_MOTION};
  if (!PatternTextureEditor || !PatternTextureEditor->subscribe) return;
  for (int i = 0; i < KIND_COUNT; ++i) {
    int32_t kind = order[i];
    if (editorEntry[kind]) continue;
    editorEntry[kind] = PatternTextureEditor->subscribe(editorClients[kind], EDITOR_CLIENT_FLAGS, 0,
                                                        NULL, NULL, onEditorEvent);
  }
}

/* Releases every entry still held, as the last instance of each kind would. */
void ReleaseEditorEntries(void) {
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    if (!editorEntry[kind]) continue;
    if (PatternTextureEditor && PatternTextureEditor->release)
      PatternTextureEditor->release(editorEntry[kind]);
    editorEntry[kind] = NULL;
  }
}

/* Tells the host that the instance's output changed, under its handler's class name. An
 * instance of no known kind sends nothing. */
static void NotifyInstance(TextureDriver *driver) {
  if (!driver || !PatternInstanceUpdate) return;
  if (driver->kind < 0 || driver->kind >= KIND_COUNT) return;
  PatternInstanceUpdate(driverKinds[driver->kind].className, driver);
}

/* Brings the texture to the latest evaluation's time and frame, sends the notice while
 * it is there, and closes the update. `funcs` is the table that made the texture. */
static void NotifyAtEvalTime(const TextureFunctions *funcs, ZqTextureID texture,
                             TextureDriver *driver) {
  if (funcs && funcs->setTime) funcs->setTime(texture, evalTime, evalFrame);
  NotifyInstance(driver);
  if (funcs && funcs->endUpdate) funcs->endUpdate(texture);
}

/* The "Texture" button: opens the host's texture editor on the instance's texture,
 * through the client entry of the instance's kind. An entry the host never made cannot
 * open anything, so nothing is asked of the editor then. */
int32_t onApplyTexture(ZqXPanelID panel, uint32_t id) {
  (void)id;
  if (!PatternXPanel || !PatternXPanel->itemData) return 0;
  TextureDriver *driver = (TextureDriver *)PatternXPanel->itemData(panel, PANEL_ID_TEXTURE);
  if (!driver) return 0;
  if (driver->kind < 0 || driver->kind >= KIND_COUNT) return 0;
  ZqEditorEntryID entry = editorEntry[driver->kind];
  if (!entry || !PatternTextureEditor || !PatternTextureEditor->open) return 0;
  PatternTextureEditor->open(entry, driver->texture, driver->editorTitle);
  return 1;
}

/* The value panel's events: an edited value (event 2) has been stored by setValue; the
 * host hears of it with the texture brought to the latest evaluation's time. */
void onPanelChange(ZqXPanelID panel, uint32_t id, const void *value, int32_t event) {
  (void)id;
  (void)value;
  if (!PatternXPanel || !PatternXPanel->itemData) return;
  TextureDriver *driver = (TextureDriver *)PatternXPanel->itemData(panel, 0);
  if (event != ZQ_XPANEL_EVENT_CHANGED || !PatternInstanceUpdate || !driver) return;
  NotifyAtEvalTime(driver->funcs, driver->texture, driver);
}

/* The texture editor's events, for any of the three clients: a changed texture (event
 * 1) is announced for the instance that owns it, which is the texture's user data. The
 * calls go through the table that made the texture, as the panel's do, also after a
 * later activation found the service missing; a texture none of ours made goes through
 * the module-wide table. The host is told 1 for every event. */
int32_t onEditorEvent(ZqTextureID texture, void *unused, int32_t event) {
  (void)unused;
  if (event != ZQ_TEXTURE_EDITOR_CHANGED || !PatternInstanceUpdate) return 1;
  const TextureDriver *owner = DriverOfTexture(texture);
  const TextureFunctions *funcs = owner ? owner->funcs : PatternTextures;
  if (!funcs) return 1;
  if (funcs->setTime) funcs->setTime(texture, evalTime, evalFrame);
  TextureDriver *driver = funcs->userData ? (TextureDriver *)funcs->userData(texture) : NULL;
  NotifyInstance(driver);
  if (funcs->endUpdate) funcs->endUpdate(texture);
  return 1;
}
