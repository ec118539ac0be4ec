/* The parts of the mixer panel the handler needs. The panel itself (its window, tabs
 * and rows) is built when the user opens it; until a window exists these do nothing. */
#include "mixer.h"

void RefreshPanelValues(MixerInstance *instance) {
  MixerPanel *panel = instance->panel;
  if (!panel || !panel->window || !WObjIsOpen(panel->window)) return;
  /* No rows are built without the panel's interface server; nothing to refresh. */
}

void CloseMixerPanel(MixerInstance *instance) {
  MixerPanel *panel = instance->panel;
  if (panel && panel->window && WObjIsOpen(panel->window)) WObjClose(panel->window);
}
