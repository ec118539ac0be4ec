/* Filling and refreshing the panel's rows: the current group's k-th morph on row k,
 * the rows below it hidden and blank. */
#include <math.h>
#include <string.h>

#include "panel.h"

char MixerKeyLabel[MIXER_LABEL_SIZE];

int32_t TruncateToInt32(double value) {
  if (isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return (int32_t)value; /* truncates toward zero */
}

int32_t SliderPosition(double weight) { return TruncateToInt32(weight * 100.0); }

void PanelSetLabel(ZqCompID comp, const char *label) {
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    if (!CkptPropogate()) return;
  }
  ICompSetLabel(comp, label);
  CkptEnd();
}

int32_t PanelRowCount(const MixerPanel *panel) {
  if (!panel || !panel->rowPane) return 0;
  int32_t rows = 0;
  while (rows < MIXER_PANEL_ROWS && panel->sliders[rows] && panel->valueFields[rows] &&
         panel->previousKeyButtons[rows] && panel->keyMarkers[rows] && panel->nextKeyButtons[rows])
    ++rows;
  return rows;
}

/* The current group's first morph at or after index from, or -1. */
static int32_t NextGroupMorph(const MixerInstance *instance, int32_t from) {
  if (!instance->entries || from < 0) return -1;
  for (int32_t i = from; i < instance->morphCount; ++i) {
    const MorphEntry *entry = instance->entries[i];
    if (entry && entry->groupNumber == instance->currentGroup) return i;
  }
  return -1;
}

int32_t WalkGroupRows(MixerInstance *instance, int32_t rows, GroupRowFunc visit) {
  const int32_t first = instance->firstIndex;
  const int32_t start = first >= 0 && first < instance->morphCount ? first : 0;
  int32_t row = 0;
  for (int32_t i = NextGroupMorph(instance, start); i >= 0 && (rows < 0 || row < rows);
       i = NextGroupMorph(instance, i + 1), ++row)
    visit(instance, row, instance->entries[i]);
  return row;
}

const char *KeyMarkerLabel(const MorphEntry *entry, double time) {
  if (!entry->envelope || !MixerEnvelopes || !MixerEnvelopes->keyAt) return "";
  return MixerEnvelopes->keyAt(entry->envelope, time) ? MixerKeyLabel : "";
}

/* A shown group that no longer exists (the catalogue shrank) becomes the last one. */
static void ClampCurrentGroup(MixerInstance *instance) {
  int32_t group = instance->currentGroup;
  if (group >= instance->groupCount) group = instance->groupCount - 1;
  if (group < 0) group = 0;
  if (group != instance->currentGroup) {
    instance->currentGroup = group;
    instance->firstIndex = FirstEntryOfGroup(instance, group);
  }
}

/* Clears the name column before new names are drawn into it. */
static void EraseNameColumn(const MixerPanel *panel, int32_t rows) {
  int32_t px = 0, py = 0;
  ZqBox first, last;
  WPaneGetPosition(panel->rowPane, &px, &py, NULL, NULL);
  ICompGetBox(panel->sliders[0], &first);
  ICompGetBox(panel->sliders[rows - 1], &last);
  DispEraseBox(WObjGetDisplayID(panel->window), first.x + px + 4, first.y + py,
               first.labelWidth - 4, last.y + first.height - first.y, 0, 0);
}

/* The refresh's order: key marker, value field, slider. */
static void RefreshValues(MixerInstance *instance, int32_t row, MorphEntry *entry) {
  const MixerPanel *panel = instance->panel;
  PanelSetLabel(panel->keyMarkers[row], KeyMarkerLabel(entry, instance->time));
  ICompTextSetFlt(panel->valueFields[row], entry->weight);
  ICompSetSlider(panel->sliders[row], SliderPosition(entry->weight));
}

static void ShowMorph(MixerInstance *instance, int32_t row, MorphEntry *entry) {
  const MixerPanel *panel = instance->panel;
  ZqCompID controls[5] = {panel->sliders[row], panel->valueFields[row],
                          panel->previousKeyButtons[row], panel->keyMarkers[row],
                          panel->nextKeyButtons[row]};
  PanelSetLabel(panel->sliders[row], entry->morphName);
  for (int c = 0; c < 5; ++c) ICompSetVisible(controls[c], 1);
  /* The key marker takes no user data: it has no event function. */
  ICompSetUserData(panel->sliders[row], entry);
  ICompSetUserData(panel->valueFields[row], entry);
  ICompSetUserData(panel->previousKeyButtons[row], entry);
  ICompSetUserData(panel->nextKeyButtons[row], entry);
  /* The fill's order: value field, slider, key marker. */
  ICompTextSetFlt(panel->valueFields[row], entry->weight);
  ICompSetSlider(panel->sliders[row], SliderPosition(entry->weight));
  PanelSetLabel(panel->keyMarkers[row], KeyMarkerLabel(entry, instance->time));
}

/* A row without a morph: hidden, blank, zero, and pointing at no entry, so that nothing
 * can reach an entry it showed before. */
static void BlankRow(const MixerPanel *panel, int32_t row) {
  ZqCompID controls[5] = {panel->sliders[row], panel->valueFields[row],
                          panel->previousKeyButtons[row], panel->keyMarkers[row],
                          panel->nextKeyButtons[row]};
  PanelSetLabel(panel->sliders[row], "");
  PanelSetLabel(panel->valueFields[row], "");
  for (int c = 0; c < 5; ++c) ICompSetVisible(controls[c], 0);
  ICompSetUserData(panel->sliders[row], NULL);
  ICompSetUserData(panel->valueFields[row], NULL);
  ICompSetUserData(panel->previousKeyButtons[row], NULL);
  ICompSetUserData(panel->nextKeyButtons[row], NULL);
  ICompTextSetFlt(panel->valueFields[row], 0.0);
  ICompSetSlider(panel->sliders[row], 0);
}

void FillPanelRows(MixerInstance *instance) {
  if (!instance || !instance->panel) return;
  const MixerPanel *panel = instance->panel;
  const int32_t rows = PanelRowCount(panel);
  if (rows > 0 && panel->window && WObjIsOpen(panel->window)) EraseNameColumn(panel, rows);
  ClampCurrentGroup(instance);
  for (int32_t row = WalkGroupRows(instance, rows, ShowMorph); row < rows; ++row)
    BlankRow(panel, row);
}

void RefreshPanelValues(MixerInstance *instance) {
  if (!instance || !instance->panel) return;
  const MixerPanel *panel = instance->panel;
  if (!panel->window || !WObjIsOpen(panel->window)) return;
  WalkGroupRows(instance, PanelRowCount(panel), RefreshValues);
}
