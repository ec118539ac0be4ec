/* zqtools3: the host maker's panel toolkit, as BlendRig uses it.
 *
 * Windows with panes (tab panes and component panes), components on the panes (buttons,
 * text fields, sliders), one-bit images for labels, a debug print, recovery frames and a
 * heap. Our own libzqtools3.so implements it headless; the host and the tests reach its
 * widget model, heap and frames through platform/zqtools3/include/zqtools3_inspect.h.
 *
 * Every call comes from the host's one thread, or from the toolkit's own event dispatch
 * on that thread: every function is [host thread]. Nothing here takes a lock.
 *
 * Handles. Windows, panes, components and displays are opaque pointer-sized handles of
 * four distinct types; a null handle means none. A handle stays valid from the call that
 * gives it until it is destroyed (a display lives as long as its window). Passing a
 * destroyed handle, one never issued, or one of another kind is a misuse: the toolkit
 * reports it (see zqtools3_inspect.h), does nothing and gives 0 (or 0.0), never touching
 * freed memory.
 *
 * Texts passed in (titles, labels, tab labels) are copied; the caller may free or reuse
 * its buffer as soon as the call returns.
 *
 * Tags: [inside a recovery frame] the call may fail for want of memory and then does not
 * return to its caller but to the innermost open frame (see "Recovery frames"). */
#ifndef ZQTOOLS3_H
#define ZQTOOLS3_H

#include <setjmp.h>

#include "zq_types.h"

#if defined(__GNUC__)
#define ZQTOOLS3_API __attribute__((visibility("default")))
#define ZQTOOLS3_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZQTOOLS3_API
#define ZQTOOLS3_PRINTF(f, a)
#endif

ZQ_EXTERN_C_BEGIN

typedef struct ZqWindow_ *ZqWindowID;   /* a window */
typedef struct ZqPane_ *ZqPaneID;       /* a pane of a window: a tab pane or a component pane */
typedef struct ZqComp_ *ZqCompID;       /* a component on a component pane */
typedef struct ZqDisplay_ *ZqDisplayID; /* the drawing surface of one window */

/* ---------------------------------------------------------------------------------------
 * Recovery frames
 *
 * A frame guards a stretch of code that allocates from the toolkit heap or builds
 * windows. The caller opens it with CkptBeginBuf and saves its point of return at once
 * with setjmp on the buffer it gets:
 *
 *     jmp_buf *frame = CkptBeginBuf();
 *     if (setjmp(*frame) != 0) {
 *       if (!CkptPropogate()) return FAILURE;  // the frame is closed now
 *       // non-zero: the frame is still open; run the body again
 *     }
 *     ...body...
 *     CkptEnd();
 *
 * Frames nest to any depth; the innermost open one catches. A failure inside (StdAlloc
 * without memory) runs the innermost frame's armed actions, newest first, disarms them
 * and returns to that frame's setjmp with a non-zero value. Outer frames are untouched.
 *
 * The function that called setjmp must still be running when a failure can come back
 * to it: close the frame (CkptEnd, or a CkptPropogate that gives 0) on every way out.
 * Code between setjmp and the failure must hold nothing that needs a destructor.
 * --------------------------------------------------------------------------------------- */

/* An armed action: fn(arg). */
typedef void (*CkptAction)(void *arg);

/* Opens a frame and gives its jump buffer, owned by the toolkit and valid until the
 * frame is closed. Never null. */
ZQTOOLS3_API jmp_buf *CkptBeginBuf(void);

/* Arms fn(arg) in the innermost open frame: it runs if a failure is caught by that frame,
 * after every action armed later, and never on CkptEnd. flags is reserved; pass 0.
 * Without an open frame this is a reported misuse and nothing is armed.
 * To arm WObjDestroy for a half-made window, arm a CkptAction that calls
 * WObjDestroy((ZqWindowID)arg): calling WObjDestroy through a cast function pointer would
 * be undefined behaviour. */
ZQTOOLS3_API void CkptArm(CkptAction fn, void *arg, int32_t flags);

/* Called after the innermost frame caught a failure (setjmp gave non-zero). Gives 0 to
 * mean "give up": the frame is closed and the caller returns its failure value without
 * CkptEnd. Gives non-zero to mean "run the body again": the frame stays open (its
 * actions were run and disarmed) and the caller closes it later with CkptEnd as usual.
 * Our toolkit answers 0 unless a test chose otherwise (zqt::SetPropagateAnswer, or a
 * queue of answers with zqt::QueuePropagateAnswers). Called when the innermost frame has
 * caught nothing, it is a reported misuse that gives 0 and closes nothing. */
ZQTOOLS3_API int32_t CkptPropogate(void);

/* Closes the innermost frame on a normal way out, running nothing. Without an open frame
 * this is a reported misuse. */
ZQTOOLS3_API void CkptEnd(void);

/* ---------------------------------------------------------------------------------------
 * Heap
 * --------------------------------------------------------------------------------------- */

/* A block of size bytes, never null. [inside a recovery frame] When the block cannot be
 * had (no memory, or a test's fault injection), the innermost frame catches the failure
 * and StdAlloc does not return. Without an open frame such a failure is a fatal misuse:
 * it is reported and the process aborts. A successful StdAlloc outside any frame is
 * reported as a misuse too, but still gives the block.
 * Contents: NOT zero-filled. Our toolkit fills every new block with the byte 0xA5, so a
 * caller that forgets to initialise shows it; callers clear what they need. A block of
 * size 0 is a distinct live block. The block is the caller's until FreeHeap. */
ZQTOOLS3_API void *StdAlloc(size_t size);

/* Gives back a block from StdAlloc; size must be the size it was allocated with. A size
 * that differs is reported (the block is still freed); a block that is no longer live
 * (double free), a pointer into the middle of a block, or a pointer StdAlloc never gave
 * are reported and nothing is freed. A null block does nothing. */
ZQTOOLS3_API void FreeHeap(void *block, size_t size);

/* ---------------------------------------------------------------------------------------
 * Images and debug output
 * --------------------------------------------------------------------------------------- */

/* A one-bit image. Each row is two bytes, a little-endian 16-bit word whose bit 15 is the
 * leftmost pixel (so byte 1, bit 7 is column 0 and byte 0, bit 0 is column 15); a set bit
 * is ink. width <= 16. */
typedef struct MonoImageDef {
  uint32_t id;         /* 0 closes a list */
  const uint8_t *rows; /* height rows of two bytes */
  uint16_t width;
  uint16_t height;
} MonoImageDef;

/* The toolkit's own images, drawn as the previous and next arrows. */
#define ZQ_IMAGE_PREVIOUS 6
#define ZQ_IMAGE_NEXT 7

/* The label byte that starts an image label: "\003(i:%d)" with an image id (the id in
 * decimal, as a signed 32-bit number) shows that image instead of text. */
#define ZQ_LABEL_IMAGE '\003'

/* Registers every image of defs, up to the first entry whose id is 0, and gives how many
 * were registered. The toolkit copies each image; defs may go away afterwards. An id
 * registered again is replaced; an entry with null rows, a width of 0 or above 16 or a
 * height of 0 is reported and skipped. Ids 6 and 7 cannot be replaced. Null defs gives 0. */
ZQTOOLS3_API int32_t MonoImageDefsAdd(const MonoImageDef *defs);

/* Formats one debug line (printf rules, cut at 1023 bytes) into the toolkit's debug log;
 * echoed to stderr when the environment variable ZQTOOLS3_DEBUG is set to anything but
 * "0" or a test turned the echo on. */
ZQTOOLS3_API void DBprintf(const char *format, ...) ZQTOOLS3_PRINTF(1, 2);

/* ---------------------------------------------------------------------------------------
 * Windows
 * --------------------------------------------------------------------------------------- */

/* A window's key procedure: (window, the data given to WObjCreate, key code). The code's
 * low 16 bits name the key; the bits above hold the modifiers. Gives 0 when it used the
 * key, 1 when not. */
typedef int32_t (*ZqKeyProc)(ZqWindowID window, void *data, int32_t code);

/* Key codes (low 16 bits) and modifier bits. */
#define ZQ_KEY_PAGE_UP 0x1091   /* the previous page or group */
#define ZQ_KEY_PAGE_DOWN 0x1092 /* the next page or group */
#define ZQ_KEY_SHIFT 0x10000
#define ZQ_KEY_CONTROL 0x20000

/* A new window, closed, untitled, at the default size (ZQ_WINDOW_DEFAULT_WIDTH x
 * ZQ_WINDOW_DEFAULT_HEIGHT). data is the caller's and is handed back to the key
 * procedure. Lives until WObjDestroy. [inside a recovery frame] */
#define ZQ_WINDOW_DEFAULT_WIDTH 240
#define ZQ_WINDOW_DEFAULT_HEIGHT 40
ZQTOOLS3_API ZqWindowID WObjCreate(void *data);
/* Sets the title (copied). Null clears it. [inside a recovery frame] */
ZQTOOLS3_API void WObjSetTitle(ZqWindowID window, const char *title);
/* Sets the client size in pixels (negative values count as 0). Panes placed with
 * WPaneAutoPosition follow it. */
ZQTOOLS3_API void WObjSetSize(ZqWindowID window, int32_t width, int32_t height);
/* Shows the window; showing a shown window does nothing. */
ZQTOOLS3_API void WObjOpen(ZqWindowID window);
/* Non-zero while the window is shown. */
ZQTOOLS3_API int32_t WObjIsOpen(ZqWindowID window);
/* Hides the window; it keeps its panes and can be opened again. */
ZQTOOLS3_API void WObjClose(ZqWindowID window);
/* Asks for a redraw of the whole window (counted). */
ZQTOOLS3_API void WObjInvalidate(ZqWindowID window);
/* The window's display, for DispEraseBox; valid as long as the window. */
ZQTOOLS3_API ZqDisplayID WObjGetDisplayID(ZqWindowID window);
/* Destroys the window with its panes and their components; every one of their handles
 * is invalid afterwards. A null window does nothing. */
ZQTOOLS3_API void WObjDestroy(ZqWindowID window);
/* The frame style (passed through and kept; drawn the same). */
ZQTOOLS3_API void WModFrameType(ZqWindowID window, int32_t type);
/* The configuration tag under which the host keeps the window's place (kept). */
ZQTOOLS3_API void WModConfigTag(ZqWindowID window, uint32_t tag);
/* Sets the key procedure (null: none). It is called for every key pressed while the
 * window is shown. */
ZQTOOLS3_API void WModKeyEventProc(ZqWindowID window, ZqKeyProc proc);

/* Clears a rectangle of the window's display (x, y, width, height in window pixels);
 * colour and mode are kept and should be 0. Our toolkit records each rectangle. */
ZQTOOLS3_API void DispEraseBox(ZqDisplayID display, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t colour, int32_t mode);

/* ---------------------------------------------------------------------------------------
 * Panes
 * --------------------------------------------------------------------------------------- */

/* A tab pane's event function: (the pane's data from WPaneDataSet, the tab pane, the
 * chosen tab's index, the chosen tab's data from TabPaneInsertTab). Called when the user
 * chooses a tab (also the one already marked), after the tab is marked. Gives 0. */
typedef int32_t (*ZqTabEventFunc)(void *paneData, ZqPaneID tabs, int32_t tab, void *tabData);

/* A new tab pane with no window and no tabs. style and flags are kept (callers pass 16
 * and 0). [inside a recovery frame] */
ZQTOOLS3_API ZqPaneID WPaneCreateTabs(int32_t style, int32_t flags);
/* A new component pane with no window and no components. [inside a recovery frame] */
ZQTOOLS3_API ZqPaneID WPaneCreateComp(void);
/* Puts the pane into the window (taking it out of the window it was in); the window's
 * destruction then destroys the pane. */
ZQTOOLS3_API void WPaneSetWindow(ZqPaneID pane, ZqWindowID window);
/* Places the pane at x, y with the size width x height, in window pixels; ends
 * automatic placement. */
ZQTOOLS3_API void WPaneSetPosition(ZqPaneID pane, int32_t x, int32_t y, int32_t width,
                                   int32_t height);
/* Places the pane automatically from then on: at x, y; a width or height above 0 is
 * taken as it is, one of 0 or below is the window's width or height plus that value
 * (so (0, 0, 0, 22) is a full-width strip 22 high at the top, and (0, 24, 0, -24) fills
 * the window below y 24). Follows the window's size. */
ZQTOOLS3_API void WPaneAutoPosition(ZqPaneID pane, int32_t x, int32_t y, int32_t width,
                                    int32_t height);
/* The pane's place in window pixels now; any pointer may be null. A bad pane gives 0s. */
ZQTOOLS3_API void WPaneGetPosition(ZqPaneID pane, int32_t *x, int32_t *y, int32_t *width,
                                   int32_t *height);
/* The caller's data kept with the pane (handed to the tab event function). */
ZQTOOLS3_API void WPaneDataSet(ZqPaneID pane, void *data);
ZQTOOLS3_API void *WPaneData(ZqPaneID pane);
/* Destroys the pane with its components. A null pane does nothing. */
ZQTOOLS3_API void WPaneDestroy(ZqPaneID pane);

/* Component kinds. */
#define ZQ_COMP_BUTTON 100
#define ZQ_COMP_TEXT 102
#define ZQ_COMP_SLIDER 103

/* A new component of that kind on a component pane, at box (0, 0, 0, 0, 0, 0), visible,
 * without label, user data or event function; buttons and sliders are active, text
 * fields inactive (read-only) until ICompSetActive(c, 1). Another kind, or a tab pane,
 * is a reported misuse that gives 0. Lives until its pane goes. [inside a recovery
 * frame] */
ZQTOOLS3_API ZqCompID WPaneCompAdd(ZqPaneID pane, int32_t kind);

/* Appends a tab (index -1) or inserts it before tab index; gives the new tab's index, or
 * -1 when tabs is not a tab pane. label is copied; data is the caller's, handed to the
 * event function. The first tab of a pane is marked when inserted. [inside a recovery
 * frame] */
ZQTOOLS3_API int32_t TabPaneInsertTab(ZqPaneID tabs, const char *label, void *data, int32_t index);
/* Marks tab index; with notify non-zero also calls the event function as a user's
 * choice does. Tab 0 of a pane without tabs is no change (nothing marked, nothing
 * called); any other index out of range is reported and changes nothing. */
ZQTOOLS3_API void TabPaneSelectSet(ZqPaneID tabs, int32_t index, int32_t notify);
/* Sets the tab pane's event function (null: none). */
ZQTOOLS3_API void TabPaneEventFunc(ZqPaneID tabs, ZqTabEventFunc fn);

/* ---------------------------------------------------------------------------------------
 * Components
 * --------------------------------------------------------------------------------------- */

/* A component's place: x, y, width, height in the pane's pixels; the first labelWidth
 * pixels of the width show the label (sliders, text fields); style is kept. */
typedef struct ZqBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t labelWidth;
  int32_t style;
} ZqBox;

/* A component's event function: (the component's user data, the component, its kind,
 * position). For a slider, position points at the slider's new integer position (valid
 * during the call only); for text fields and buttons it is null. Called when the user
 * moves a slider, enters a value into a text field or presses a button, after the
 * component took the new value. Gives 0. */
typedef int32_t (*ZqCompEventFunc)(void *userData, ZqCompID comp, int32_t kind, int32_t *position);

/* Sets or reads the box (copied). */
ZQTOOLS3_API void ICompSetBox(ZqCompID comp, const ZqBox *box);
ZQTOOLS3_API void ICompGetBox(ZqCompID comp, ZqBox *box);
/* The label (copied; null clears it). A label "\003(i:%d)" shows image %d. [inside a
 * recovery frame] */
ZQTOOLS3_API void ICompSetLabel(ZqCompID comp, const char *label);
/* 1 shown, 0 hidden; a hidden component is not drawn and cannot be used. */
ZQTOOLS3_API void ICompSetVisible(ZqCompID comp, int32_t visible);
/* 1: the user can use it; 0: it only shows its value. */
ZQTOOLS3_API void ICompSetActive(ZqCompID comp, int32_t active);
/* The caller's data, handed to the event function. */
ZQTOOLS3_API void ICompSetUserData(ZqCompID comp, void *data);
/* Sets the event function (null: none). */
ZQTOOLS3_API void ICompSetEventFunc(ZqCompID comp, ZqCompEventFunc fn);

/* Sliders: the range the user can choose from (min <= max; the user's choice snaps to
 * min + a multiple of step when step > 0), whether the event function is called while
 * the knob is dragged (1) or only when let go (0), and the position, kept as given even
 * outside the range (the knob is drawn at the nearest end). */
ZQTOOLS3_API void ICompSliderSetRange(ZqCompID comp, int32_t min, int32_t max, int32_t step);
ZQTOOLS3_API void ICompSetTrack(ZqCompID comp, int32_t track);
ZQTOOLS3_API void ICompSetSlider(ZqCompID comp, int32_t position);

/* Text field types: 0 free text; 1 an integer; 2 to 9 a number shown with (type - 1)
 * decimals (so 4 shows three). */
#define ZQ_TEXT_PLAIN 0
#define ZQ_TEXT_INTEGER 1
#define ZQ_TEXT_DECIMALS(n) ((n) + 1)
/* Text fields: the type, and the value as an integer or a double; ICompTextFlt gives
 * the value the field holds: the last one set, or the number the user entered, taken as
 * typed (free text that is not a number counts as 0.0). */
ZQTOOLS3_API void ICompTextSetType(ZqCompID comp, int32_t type);
ZQTOOLS3_API void ICompTextSetInt(ZqCompID comp, int32_t value);
ZQTOOLS3_API void ICompTextSetFlt(ZqCompID comp, double value);
ZQTOOLS3_API double ICompTextFlt(ZqCompID comp);

/* Button types: 0 a push button, 1 a push button drawn as the default one, 2 a flat
 * marker that shows its label in a sunken box. */
#define ZQ_BUTTON_PUSH 0
#define ZQ_BUTTON_DEFAULT 1
#define ZQ_BUTTON_MARKER 2
ZQTOOLS3_API void ICompButtonSetType(ZqCompID comp, int32_t type);

#if ZQ_ILP32
ZQ_STATIC_ASSERT(sizeof(MonoImageDef) == 12, "MonoImageDef is three words");
ZQ_STATIC_ASSERT(offsetof(MonoImageDef, rows) == 4, "rows at byte 4");
ZQ_STATIC_ASSERT(offsetof(MonoImageDef, width) == 8, "width at byte 8");
ZQ_STATIC_ASSERT(offsetof(MonoImageDef, height) == 10, "height at byte 10");
ZQ_STATIC_ASSERT(sizeof(ZqBox) == 24, "ZqBox is six integers");
ZQ_STATIC_ASSERT(sizeof(ZqWindowID) == 4, "handles are one word");
#endif

ZQ_EXTERN_C_END

#endif
