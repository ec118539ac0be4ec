/* What the mixer panel does when it is used: the weight controls key the morph's
 * envelope, the tabs and two keys switch the group shown, Reset zeroes the group, Graph
 * Editor hands the group to the host, and the key buttons move the scene to the morph's
 * neighbouring keys. */
#include <stdio.h>

#include "panel.h"

static void NotifyHost(MixerInstance *instance) {
  if (MixerInstanceUpdate) MixerInstanceUpdate(MIXER_CLASS, instance);
}

static void SetKey(ZqEnvelopeID envelope, double time, double value) {
  if (MixerEnvelopes && MixerEnvelopes->setKey) MixerEnvelopes->setKey(envelope, time, value);
}

/* The row an entry is shown on, or -1 when it lies past the rows the panel has. */
static int32_t RowOf(const MorphEntry *entry, const MixerPanel *panel) {
  const int32_t row = entry->indexInGroup;
  return row >= 0 && row < PanelRowCount(panel) ? row : -1;
}

static int32_t HeldToSliderRange(int32_t position) {
  return position < 0 ? 0 : position > 100 ? 100 : position;
}

int32_t OnMorphValueChanged(void *data, ZqCompID comp, int32_t kind, int32_t *position) {
  (void)kind;
  MorphEntry *entry = (MorphEntry *)data;
  if (!entry || !entry->owner) return 0;
  MixerInstance *owner = entry->owner;
  MixerPanel *panel = owner->panel;
  const int32_t row = panel ? RowOf(entry, panel) : -1;
  if (row >= 0 && comp == panel->sliders[row] && position) {
    /* A multiplication, as the weight was always formed from a slider position. */
    entry->weight = (double)*position * 0.01;
    ICompTextSetFlt(panel->valueFields[row], entry->weight);
    ICompSetSlider(panel->sliders[row], *position);
  } else if (row >= 0 && comp == panel->valueFields[row]) {
    entry->weight = ICompTextFlt(comp);
    ICompSetSlider(panel->sliders[row], HeldToSliderRange(SliderPosition(entry->weight)));
  }
  if (entry->envelope) {
    SetKey(entry->envelope, owner->time, entry->weight);
    if (row >= 0) PanelSetLabel(panel->keyMarkers[row], MixerKeyLabel);
  }
  NotifyHost(owner);
  return 0;
}

/* Shows another group: its rows filled, their values refreshed. */
static void ShowGroup(MixerInstance *instance, int32_t group) {
  instance->currentGroup = group;
  instance->firstIndex = FirstEntryOfGroup(instance, group);
  FillPanelRows(instance);
  RefreshPanelValues(instance);
}

int32_t OnTabChanged(void *data, ZqPaneID tabs, int32_t tab, void *value) {
  (void)tabs;
  /* unsigned long is pointer-sized on both the 32-bit and the 64-bit build. */
  DBprintf("tab pane1 event : %d(%lx)\n", (int)tab, (unsigned long)(uintptr_t)value);
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || tab == instance->currentGroup) return 0;
  if (tab < 0 || tab >= instance->groupCount) return 0;
  ShowGroup(instance, tab);
  WObjInvalidate(instance->panel->window);
  return 0;
}

int32_t OnMixerKey(ZqWindowID window, void *data, int32_t code) {
  (void)window;
  MixerPanel *panel = (MixerPanel *)data;
  if (!panel || !panel->tabPane) return 0;
  MixerInstance *instance = (MixerInstance *)WPaneData(panel->tabPane);
  if (!instance) return 0;
  const int32_t key = code & 0xFFFF;
  if (key != ZQ_KEY_PAGE_UP && key != ZQ_KEY_PAGE_DOWN) return 1;
  const int32_t groups = instance->groupCount;
  if (groups < 1) return 0;
  int32_t group = instance->currentGroup;
  if (key == ZQ_KEY_PAGE_UP)
    group = group <= 0 || group > groups ? groups - 1 : group - 1;
  else
    group = group < 0 || group + 1 >= groups ? 0 : group + 1;
  ShowGroup(instance, group);
  /* Also without tabs: the toolkit takes tab 0 of a pane without tabs as no change. */
  TabPaneSelectSet(panel->tabPane, group, 0);
  WObjInvalidate(panel->window);
  return 0;
}

/* The time of a key, or 0 when the host cannot tell it. */
static int32_t KeyTime(ZqEnvelopeID envelope, ZqKeyID key, double *time) {
  *time = 0.0;
  if (!MixerEnvelopes->keyParam) return 0;
  return MixerEnvelopes->keyParam(envelope, key, ZQ_KEY_PARAM_TIME, time) != 0;
}

static int32_t CanWalkKeys(const MorphEntry *entry) {
  return entry && entry->owner && entry->envelope && MixerEnvelopes && MixerEnvelopes->nextKey;
}

int32_t OnPreviousKey(void *data, ZqCompID comp, int32_t kind, int32_t *position) {
  (void)comp;
  (void)kind;
  (void)position;
  MorphEntry *entry = (MorphEntry *)data;
  if (!CanWalkKeys(entry)) return 0;
  MixerInstance *owner = entry->owner;
  ZqKeyID earlier = NULL;
  for (ZqKeyID key = MixerEnvelopes->nextKey(entry->envelope, NULL); key;
       key = MixerEnvelopes->nextKey(entry->envelope, key)) {
    double time;
    if (!KeyTime(entry->envelope, key, &time)) continue;
    if (!(time < owner->time)) break;
    earlier = key;
  }
  double time;
  if (!earlier || !KeyTime(entry->envelope, earlier, &time)) return 0;
  owner->time = time;
  GoToTime(time);
  return 0;
}

int32_t OnNextKey(void *data, ZqCompID comp, int32_t kind, int32_t *position) {
  (void)comp;
  (void)kind;
  (void)position;
  MorphEntry *entry = (MorphEntry *)data;
  if (!CanWalkKeys(entry)) return 0;
  MixerInstance *owner = entry->owner;
  for (ZqKeyID key = MixerEnvelopes->nextKey(entry->envelope, NULL); key;
       key = MixerEnvelopes->nextKey(entry->envelope, key)) {
    double time;
    if (!KeyTime(entry->envelope, key, &time) || !(time > owner->time)) continue;
    owner->time = time;
    GoToTime(time);
    break;
  }
  return 0;
}

static void ResetMorph(MixerInstance *instance, int32_t row, MorphEntry *entry) {
  const MixerPanel *panel = instance->panel;
  const int32_t shown = row < PanelRowCount(panel);
  entry->weight = 0.0;
  if (entry->envelope) {
    SetKey(entry->envelope, instance->time, 0.0);
    if (shown) PanelSetLabel(panel->keyMarkers[row], MixerKeyLabel);
    NotifyHost(instance);
  }
  if (!shown) return;
  ICompTextSetFlt(panel->valueFields[row], 0.0);
  ICompSetSlider(panel->sliders[row], 0);
}

/* Reset zeroes every morph of the group shown, also those of a group wider than the
 * panel; the rows of the shown ones follow. */
int32_t OnResetTab(void *data, ZqCompID comp, int32_t kind, int32_t *position) {
  (void)comp;
  (void)kind;
  (void)position;
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || !instance->panel) return 0;
  WalkGroupRows(instance, -1, ResetMorph);
  return 0;
}

int32_t OnGraphEditor(void *data, ZqCompID comp, int32_t kind, int32_t *position) {
  (void)comp;
  (void)kind;
  (void)position;
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || !instance->entries) return 0;
  const int32_t first = instance->firstIndex;
  if (first < 0 || first >= instance->morphCount) return 0;
  const MorphEntry *entry = instance->entries[first];
  if (!entry || !entry->chanGroup || !MixerEnvelopes || !MixerEnvelopes->graphEditor) return 0;
  MixerEnvelopes->graphEditor(entry->chanGroup, NULL, NULL, instance);
  return 0;
}
