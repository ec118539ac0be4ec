/* The mixer panel: its window, tab pane, rows and buttons, and the event functions the
 * toolkit calls when the panel is used. A panel shows one group of the catalogue at a
 * time, one row per morph (slider, value field, previous-key button, key marker,
 * next-key button), at most MIXER_PANEL_ROWS rows. */
#ifndef BLENDRIG_PANEL_H
#define BLENDRIG_PANEL_H

#include "mixer.h"

ZQ_EXTERN_C_BEGIN

/* The window's configuration tag: M, M, I, X. */
#define MIXER_WINDOW_TAG 0x4D4D4958u
#define MIXER_WINDOW_TITLE "Shapeset Mixer  v 1.28"
/* The title with the object's name; a longer name is cut at a whole character. */
#define MIXER_TITLE_SIZE 128
/* The image the key markers show, registered at startup. */
#define MIXER_KEY_MARKER_IMAGE 0x44100000
/* Room for "\003(i:%d)" with any 32-bit id. */
#define MIXER_LABEL_SIZE 24

/* Geometry of the panel, in window pixels. */
#define MIXER_PANEL_WIDTH 455 /* plus 200 above 16 groups, another 200 above 26 */
#define MIXER_ROW_STEP 27
#define MIXER_ROW_TOP 8

/* The key-marker label, formatted at every build. */
extern char MixerKeyLabel[MIXER_LABEL_SIZE];

/* ---- the interface server (panel_activation.cpp) ---- */
int32_t MixerInterfaceActivate(int32_t version, ServiceLookup lookup, void *record);

/* ---- window and build (panel_window.cpp) ---- */
const char *OpenMixerPanel(void *instance);
ZqWindowID CreateMixerWindow(MixerPanel *panel);
int32_t BuildMixerPanel(MixerInstance *instance);
int32_t DestroyPanelPanes(MixerInstance *instance);

/* ---- rows (panel_rows.cpp) ---- */
void FillPanelRows(MixerInstance *instance);
/* RefreshPanelValues is declared with the handler, which calls it at every new time. */
/* The rows the last build made completely: 0 without a row pane. */
int32_t PanelRowCount(const MixerPanel *panel);
/* Calls visit(instance, row, entry) for the morphs of the group shown, in catalogue
 * order from row 0, for at most `rows` of them (every one for a negative count); gives
 * how many it visited. */
typedef void (*GroupRowFunc)(MixerInstance *instance, int32_t row, MorphEntry *entry);
int32_t WalkGroupRows(MixerInstance *instance, int32_t rows, GroupRowFunc visit);
/* value truncated toward zero and held to the 32-bit range; NaN gives 0. A plain cast
 * of a value outside the range is undefined. */
int32_t TruncateToInt32(double value);
/* weight x 100 through TruncateToInt32. */
int32_t SliderPosition(double weight);
/* Sets a label inside a recovery frame of its own, so that a label the toolkit cannot
 * store leaves the old one instead of ending the process. */
void PanelSetLabel(ZqCompID comp, const char *label);
/* The key-marker label when the entry's envelope has a key at exactly the time. */
const char *KeyMarkerLabel(const MorphEntry *entry, double time);

/* ---- events (panel_events.cpp) ---- */
int32_t OnMorphValueChanged(void *entry, ZqCompID comp, int32_t kind, int32_t *position);
int32_t OnTabChanged(void *instance, ZqPaneID tabs, int32_t tab, void *value);
int32_t OnMixerKey(ZqWindowID window, void *panel, int32_t code);
int32_t OnPreviousKey(void *entry, ZqCompID comp, int32_t kind, int32_t *position);
int32_t OnNextKey(void *entry, ZqCompID comp, int32_t kind, int32_t *position);
int32_t OnResetTab(void *instance, ZqCompID comp, int32_t kind, int32_t *position);
int32_t OnGraphEditor(void *instance, ZqCompID comp, int32_t kind, int32_t *position);

/* ---- host commands (panel_commands.cpp) ---- */
/* Frames per second of the scene: the scene info's, or 30 without it or with a rate that
 * is not finite. */
double SceneFramesPerSecond(void);
/* The frame asked for at a time: fps x time + 0.5 truncated toward zero, held to the
 * 32-bit range. */
int32_t FrameOfTime(double time, double fps);
void GoToTime(double time);
int32_t SendHostCommand(const char *text);

ZQ_EXTERN_C_END

#endif
