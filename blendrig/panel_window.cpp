/* Opening the mixer panel: its window, made once, and the tab pane, rows and buttons,
 * made anew at every opening of a closed window. */
#include <stdio.h>
#include <string.h>

#include "panel.h"

/* Values the toolkit keeps for the mixer window and its panes. */
#define MIXER_FRAME_TYPE 4
#define MIXER_TAB_STYLE 16
#define MIXER_TAB_HEIGHT 22
#define MIXER_ROWS_TOP 24
#define MIXER_ROWS_HEIGHT 554
#define MIXER_BOX_STYLE 2

/* The armed action of a half-made window. */
static void DestroyWindowAction(void *window) { WObjDestroy((ZqWindowID)window); }

/* The body of CreateMixerWindow's frame. */
static ZqWindowID MakeWindow(MixerPanel *panel) {
  ZqWindowID window = WObjCreate(panel);
  CkptArm(DestroyWindowAction, window, 0);
  WObjSetTitle(window, MIXER_WINDOW_TITLE);
  WModFrameType(window, MIXER_FRAME_TYPE);
  WModKeyEventProc(window, OnMixerKey);
  WModConfigTag(window, MIXER_WINDOW_TAG);
  return window;
}

ZqWindowID CreateMixerWindow(MixerPanel *panel) {
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    /* The armed action destroyed the half-made window. */
    if (!CkptPropogate()) return NULL;
  }
  ZqWindowID window = MakeWindow(panel);
  CkptEnd();
  return window;
}

/* "Shapeset Mixer  v 1.28   <object>", the name cut where the buffer ends, at the start
 * of a character rather than inside one. */
static void SetPanelTitle(const MixerInstance *instance, ZqWindowID window) {
  char title[MIXER_TITLE_SIZE];
  const char *name = NULL;
  if (instance->itemInfo && instance->itemInfo->name)
    name = instance->itemInfo->name(instance->item);
  if (!name) name = "";
  const int prefix = snprintf(title, sizeof title, "%s   ", MIXER_WINDOW_TITLE);
  const int full = snprintf(title, sizeof title, "%s   %s", MIXER_WINDOW_TITLE, name);
  if (full >= (int)sizeof title && prefix < (int)sizeof title) {
    size_t keep = sizeof title - 1;
    const char *dropped = name + (keep - (size_t)prefix);
    while (keep > (size_t)prefix && ((unsigned char)*dropped & 0xC0) == 0x80) {
      --keep;
      --dropped;
    }
    title[keep] = '\0';
  }
  WObjSetTitle(window, title);
}

/* Whether the build gives the catalogue tabs: not for one group of names without a
 * separator. */
static int32_t PanelHasTabs(const MixerInstance *instance) {
  if (instance->groupCount > 1) return 1;
  if (!instance->entries || instance->morphCount <= 0 || !instance->entries[0]) return 0;
  return strcmp(instance->entries[0]->groupName, MixerMiscellaneous) != 0;
}

static void ForgetRows(MixerPanel *panel) {
  memset(panel->sliders, 0, sizeof panel->sliders);
  memset(panel->valueFields, 0, sizeof panel->valueFields);
  memset(panel->keyMarkers, 0, sizeof panel->keyMarkers);
  memset(panel->nextKeyButtons, 0, sizeof panel->nextKeyButtons);
  memset(panel->previousKeyButtons, 0, sizeof panel->previousKeyButtons);
  panel->resetButton = NULL;
  panel->graphEditorButton = NULL;
}

int32_t DestroyPanelPanes(MixerInstance *instance) {
  MixerPanel *panel = instance ? instance->panel : NULL;
  if (!panel) return 0;
  if (panel->tabPane) {
    WPaneDestroy(panel->tabPane);
    panel->tabPane = NULL;
  }
  if (panel->rowPane) {
    WPaneDestroy(panel->rowPane);
    panel->rowPane = NULL;
  }
  /* The components went with the row pane. */
  ForgetRows(panel);
  return 0;
}

static void BuildTabs(MixerInstance *instance) {
  MixerPanel *panel = instance->panel;
  if (panel->tabPane) {
    WPaneDestroy(panel->tabPane);
    panel->tabPane = NULL;
  }
  panel->tabPane = WPaneCreateTabs(MIXER_TAB_STYLE, 0);
  WPaneSetWindow(panel->tabPane, panel->window);
  WPaneAutoPosition(panel->tabPane, 0, 0, 0, MIXER_TAB_HEIGHT);
  TabPaneEventFunc(panel->tabPane, OnTabChanged);
  WPaneDataSet(panel->tabPane, instance);
  if (!PanelHasTabs(instance)) return;
  for (int32_t group = 0; group < instance->groupCount; ++group)
    TabPaneInsertTab(panel->tabPane, GroupName(instance, group),
                     instance->entries[FirstEntryOfGroup(instance, group)], -1);
}

static int32_t PanelWidth(int32_t groups) {
  return MIXER_PANEL_WIDTH + (groups > 16 ? 200 : 0) + (groups > 26 ? 200 : 0);
}

/* The columns of a mixer row, left to right: the component each holds and its box (x,
 * width, label width) on the row's line, MIXER_CONTROL_HEIGHT high. */
#define MIXER_CONTROL_HEIGHT 19
typedef struct RowColumn {
  int32_t kind;
  int32_t x, width, labelWidth;
} RowColumn;
enum {
  COLUMN_SLIDER,
  COLUMN_VALUE,
  COLUMN_PREVIOUS_KEY,
  COLUMN_KEY_MARKER,
  COLUMN_NEXT_KEY,
  COLUMN_COUNT
};
static const RowColumn MixerRowColumns[COLUMN_COUNT] = {
    {ZQ_COMP_SLIDER, 2, 320, 120}, /* the weight, the morph's name as its label */
    {ZQ_COMP_TEXT, 324, 64, 0},    /* the weight typed */
    {ZQ_COMP_BUTTON, 392, 19, 0},  /* to the previous key */
    {ZQ_COMP_BUTTON, 411, 19, 0},  /* shows a key at the current time */
    {ZQ_COMP_BUTTON, 430, 19, 0},  /* to the next key */
};

/* Each control is added, set up, then placed; its event function comes last. */
static ZqCompID AddColumn(ZqPaneID pane, int32_t column) {
  return WPaneCompAdd(pane, MixerRowColumns[column].kind);
}
static void PlaceColumn(ZqCompID comp, int32_t column, int32_t y) {
  const RowColumn *c = &MixerRowColumns[column];
  const ZqBox box = {c->x, y, c->width, MIXER_CONTROL_HEIGHT, c->labelWidth, MIXER_BOX_STYLE};
  ICompSetBox(comp, &box);
}

static void BuildRow(MixerPanel *panel, int32_t row, const char *previousLabel,
                     const char *nextLabel) {
  const int32_t y = MIXER_ROW_TOP + MIXER_ROW_STEP * row;
  ZqPaneID pane = panel->rowPane;

  ZqCompID slider = AddColumn(pane, COLUMN_SLIDER);
  ICompSliderSetRange(slider, 0, 100, 1);
  ICompSetTrack(slider, 1);
  PlaceColumn(slider, COLUMN_SLIDER, y);
  ICompSetEventFunc(slider, OnMorphValueChanged);
  panel->sliders[row] = slider;

  ZqCompID field = AddColumn(pane, COLUMN_VALUE);
  ICompTextSetType(field, ZQ_TEXT_DECIMALS(3));
  ICompSetActive(field, 1);
  PlaceColumn(field, COLUMN_VALUE, y);
  ICompTextSetInt(field, 0);
  ICompSetEventFunc(field, OnMorphValueChanged);
  panel->valueFields[row] = field;

  ZqCompID previous = AddColumn(pane, COLUMN_PREVIOUS_KEY);
  ICompSetLabel(previous, previousLabel);
  PlaceColumn(previous, COLUMN_PREVIOUS_KEY, y);
  ICompSetEventFunc(previous, OnPreviousKey);
  panel->previousKeyButtons[row] = previous;

  ZqCompID marker = AddColumn(pane, COLUMN_KEY_MARKER);
  ICompButtonSetType(marker, ZQ_BUTTON_MARKER);
  ICompSetLabel(marker, MixerKeyLabel);
  PlaceColumn(marker, COLUMN_KEY_MARKER, y);
  panel->keyMarkers[row] = marker;

  ZqCompID next = AddColumn(pane, COLUMN_NEXT_KEY);
  ICompSetLabel(next, nextLabel);
  PlaceColumn(next, COLUMN_NEXT_KEY, y);
  ICompSetEventFunc(next, OnNextKey);
  panel->nextKeyButtons[row] = next;
}

static ZqCompID AddButton(MixerInstance *instance, int32_t type, int32_t x, int32_t y,
                          const char *label, ZqCompEventFunc fn) {
  ZqCompID button = WPaneCompAdd(instance->panel->rowPane, ZQ_COMP_BUTTON);
  ICompButtonSetType(button, type);
  const ZqBox box = {x, y, 98, 19, 0, 0};
  ICompSetBox(button, &box);
  ICompSetLabel(button, label);
  ICompSetEventFunc(button, fn);
  ICompSetUserData(button, instance);
  return button;
}

/* The body of BuildMixerPanel's frame, from the tab pane on. */
static void BuildPanes(MixerInstance *instance) {
  MixerPanel *panel = instance->panel;
  BuildTabs(instance);

  const int32_t width = PanelWidth(instance->groupCount);
  if (panel->rowPane) WPaneDestroy(panel->rowPane);
  panel->rowPane = NULL;
  ForgetRows(panel);
  panel->rowPane = WPaneCreateComp();
  WPaneSetWindow(panel->rowPane, panel->window);
  WPaneSetPosition(panel->rowPane, 0, MIXER_ROWS_TOP, width, MIXER_ROWS_HEIGHT);
  WPaneAutoPosition(panel->rowPane, 0, MIXER_ROWS_TOP, 0, -MIXER_ROWS_TOP);

  /* A group wider than the panel shows its first MIXER_PANEL_ROWS morphs. */
  int32_t rows = instance->widestGroup;
  if (rows > MIXER_PANEL_ROWS) rows = MIXER_PANEL_ROWS;
  if (rows < 0) rows = 0;
  char previousLabel[MIXER_LABEL_SIZE], nextLabel[MIXER_LABEL_SIZE];
  snprintf(previousLabel, sizeof previousLabel, "%c(i:%d)", ZQ_LABEL_IMAGE, ZQ_IMAGE_PREVIOUS);
  snprintf(nextLabel, sizeof nextLabel, "%c(i:%d)", ZQ_LABEL_IMAGE, ZQ_IMAGE_NEXT);
  for (int32_t row = 0; row < rows; ++row) BuildRow(panel, row, previousLabel, nextLabel);
  WObjSetSize(panel->window, width + 2, 59 + MIXER_ROW_STEP * rows);

  /* No tab is selected here: which one the pane marks after a build is the toolkit's. */
  FillPanelRows(instance);

  const int32_t y = MIXER_ROW_TOP + MIXER_ROW_STEP * rows;
  panel->resetButton = AddButton(instance, ZQ_BUTTON_PUSH, 122, y, "Reset", OnResetTab);
  panel->graphEditorButton =
      AddButton(instance, ZQ_BUTTON_DEFAULT, 224, y, "Graph Editor", OnGraphEditor);
}

int32_t BuildMixerPanel(MixerInstance *instance) {
  if (!instance || !instance->panel || !instance->panel->window) return 0;
  jmp_buf *frame = CkptBeginBuf();
  if (setjmp(*frame) != 0) {
    /* Half-made rows would show no morph and reach none: take them away, so that the
     * window opens with its title alone, as for an empty catalogue. */
    if (!CkptPropogate()) {
      DestroyPanelPanes(instance);
      return 0;
    }
  }
  SetPanelTitle(instance, instance->panel->window);
  snprintf(MixerKeyLabel, sizeof MixerKeyLabel, "%c(i:%d)", ZQ_LABEL_IMAGE,
           (int)MIXER_KEY_MARKER_IMAGE);
  if (!instance->entries || instance->morphCount <= 0) {
    DestroyPanelPanes(instance);
    CkptEnd();
    return 0;
  }
  BuildPanes(instance);
  CkptEnd();
  return 1;
}

const char *OpenMixerPanel(void *data) {
  MixerInstance *instance = (MixerInstance *)data;
  if (!instance || !instance->panel) return NULL;
  MixerPanel *panel = instance->panel;
  if (!panel->window) {
    panel->window = CreateMixerWindow(panel);
    if (!panel->window) return NULL;
  } else if (WObjIsOpen(panel->window)) {
    return NULL;
  }
  BuildMixerPanel(instance);
  WObjOpen(panel->window);
  return NULL;
}

void CloseMixerPanel(MixerInstance *instance) {
  MixerPanel *panel = instance ? instance->panel : NULL;
  if (panel && panel->window && WObjIsOpen(panel->window)) WObjClose(panel->window);
}
