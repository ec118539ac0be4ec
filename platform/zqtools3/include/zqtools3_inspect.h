// zqtools3's second face, for the host and the tests (never for modules): inspection of
// the headless widget model, driving it as a person at the panel would, the heap and
// recovery-frame state, fault injection, registered images, the debug log, misuse
// reports, and pictures of windows.
//
// Everything here runs on the one thread the modules are called on. Inspection never
// reports a misuse: asking about a stale handle simply gives nothing.
#ifndef ZQTOOLS3_INSPECT_H
#define ZQTOOLS3_INSPECT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zqtools3.h"

// Exported from libzqtools3.so; the library hides everything else.
// Default visibility through the pragma, which GCC and Clang both apply to every
// declaration in the region (Clang ignores an attribute after the namespace's name).
#pragma GCC visibility push(default)
namespace zqt {

// ---- misuse reports -----------------------------------------------------------------

// Each rule a caller of the toolkit can break, one report per breach.
enum class Rule {
  NullHandle,        // a null handle where one is needed
  StaleHandle,       // a handle whose object was destroyed
  UnknownHandle,     // a handle the toolkit never gave out
  WrongHandleKind,   // a handle of another kind (a pane passed as a window, ...)
  BadArgument,       // an argument the call cannot take (kind, index, image, ...)
  HeapSizeMismatch,  // FreeHeap with a size other than the size allocated
  HeapDoubleFree,    // FreeHeap of a block already freed
  HeapInteriorFree,  // FreeHeap of a pointer into the middle of a live block
  HeapForeignFree,   // FreeHeap of a pointer StdAlloc never gave
  AllocOutsideFrame, // StdAlloc with no recovery frame open
  FailureNoFrame,    // StdAlloc failed with no frame to catch it (fatal)
  FrameMisuse,       // CkptArm / CkptEnd / CkptPropogate without the frame they need
};

// A stable kebab-case id of the rule, e.g. "heap-double-free".
const char *RuleId(Rule rule);

struct Violation {
  Rule rule;
  std::string call;    // the toolkit function that was called, e.g. "FreeHeap"
  std::string message; // one line naming the call, the argument and the rule
};

// Every report since the last Reset or ClearViolations, oldest first.
std::vector<Violation> Violations();
std::size_t ViolationCount();
std::size_t ViolationCount(Rule rule);
void ClearViolations();
// Called with each report as it is made (after it is recorded); an empty function
// removes the hook. The hook must not longjmp.
using ViolationHook = std::function<void(const Violation &)>;
void SetViolationHook(ViolationHook hook);
// Reports are also written to stderr, one line each, unless turned off here.
void SetViolationEcho(bool on);

// Back to a fresh toolkit: every window, pane and component destroyed (without calling
// any module function), every live heap block freed, open frames dropped (without
// running their actions), images, debug log, reports and the call log cleared (the log off), fault injection off,
// CkptPropogate answering 0, the hook removed. For the start of each test.
void Reset();

// ---- recovery frames ----------------------------------------------------------------

// How many frames are open now.
int FrameDepth();
// How many actions the innermost frame has armed (0 with no frame).
int ArmedActionCount();
// What CkptPropogate answers from now on (0: give up; non-zero: run the body again).
void SetPropagateAnswer(int32_t answer);
// Answers used first, one per CkptPropogate call, before the standing answer.
void QueuePropagateAnswers(std::vector<int32_t> answers);
// Calls of CkptPropogate and failures caught by frames, since Reset.
std::uint64_t PropagateCalls();
std::uint64_t CaughtFailures();

// ---- heap -----------------------------------------------------------------------------

struct BlockInfo {
  const void *address;
  std::size_t size;
  std::uint64_t serial; // the StdAlloc call that gave it, counting from 1 since Reset
};

std::size_t LiveBlockCount();
std::vector<BlockInfo> LiveBlocks(); // by address
// The live block that holds address (its start or any byte inside it), if any. A block
// of size 0 holds only its start.
std::optional<BlockInfo> BlockContaining(const void *address);
bool IsInsideLiveBlock(const void *address);
// StdAlloc calls since Reset, failed ones included.
std::uint64_t AllocCalls();
// Fault injection, counted from now: the n-th StdAlloc call (1 = the next one) fails;
// or every call from the n-th on fails. A later call replaces an earlier one.
void FailNthAlloc(std::uint64_t n);
void FailAllocsFrom(std::uint64_t n);
void ClearAllocFaults();
std::uint64_t InjectedFailures(); // since Reset

// The widget calls that allocate in a real toolkit (WObjCreate, WObjSetTitle,
// WPaneCreateTabs, WPaneCreateComp, WPaneCompAdd, TabPaneInsertTab, ICompSetLabel) can
// fail the same way, counted apart from StdAlloc: the n-th of them from now (1 = the
// next) fails as out of memory, before it changes anything, returning to the innermost
// frame (fatal with none open). Calls made with bad handles count too.
std::uint64_t WidgetAllocCalls();
void FailNthWidgetAlloc(std::uint64_t n);
std::uint64_t InjectedWidgetFailures();

// ---- images and debug log --------------------------------------------------------------

struct Image {
  std::uint32_t id = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> rows; // two bytes per row, as registered
  bool Ink(int x, int y) const;   // the pixel at column x, row y
};

// A registered image, or the toolkit's own 6 and 7.
std::optional<Image> FindImage(std::uint32_t id);
// The ids registered with MonoImageDefsAdd (not 6 and 7), ascending.
std::vector<std::uint32_t> RegisteredImageIds();

// The DBprintf lines, oldest first (each as formatted, trailing newline included).
std::vector<std::string> DebugLog();
void ClearDebugLog();
void SetDebugEcho(bool on);

// ---- the widget model --------------------------------------------------------------------

struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect &, const Rect &) = default;
};

struct EraseBox {
  Rect rect;
  std::int32_t colour = 0, mode = 0;
};

struct WindowInfo {
  std::string title;
  std::int32_t width = 0, height = 0;
  bool open = false;
  std::int32_t frameType = 0;
  std::uint32_t configTag = 0;
  ZqKeyProc keyProc = nullptr;
  void *data = nullptr;
  ZqDisplayID display = nullptr;
  std::vector<ZqPaneID> panes; // in the order they were put into the window
  std::uint64_t invalidations = 0;
  std::vector<EraseBox> erased; // DispEraseBox calls, oldest first
};

enum class PaneKind { Tabs, Components };

struct Tab {
  std::string label;
  void *data = nullptr;
};

struct PaneInfo {
  PaneKind kind = PaneKind::Components;
  ZqWindowID window = nullptr;
  std::int32_t style = 0, flags = 0; // WPaneCreateTabs' arguments
  Rect setPosition;                  // the last WPaneSetPosition
  bool autoPositioned = false;
  Rect autoValues; // the last WPaneAutoPosition's four values
  Rect position;   // where the pane is now (WPaneGetPosition)
  void *data = nullptr;
  std::vector<Tab> tabs;
  std::int32_t selectedTab = -1; // -1: none marked
  ZqTabEventFunc tabEvent = nullptr;
  std::vector<ZqCompID> components; // in the order they were added
};

struct CompInfo {
  std::int32_t kind = 0;
  ZqPaneID pane = nullptr;
  ZqBox box{};
  std::string label;
  bool visible = true, active = true;
  std::int32_t sliderMin = 0, sliderMax = 100, sliderStep = 1;
  bool track = false;
  std::int32_t sliderPosition = 0;
  std::int32_t textType = 0;
  double textValue = 0.0;
  std::string text; // what the field shows
  std::int32_t buttonType = 0;
  void *userData = nullptr;
  ZqCompEventFunc eventFunc = nullptr;
  // The image the label names ("\003(i:%d)"), if it is an image label.
  std::optional<std::uint32_t> labelImage;
};

std::optional<WindowInfo> InspectWindow(ZqWindowID window);
std::optional<PaneInfo> InspectPane(ZqPaneID pane);
std::optional<CompInfo> InspectComp(ZqCompID comp);
// The live objects, oldest first.
std::vector<ZqWindowID> LiveWindows();
std::vector<ZqPaneID> LivePanes();
std::vector<ZqCompID> LiveComps();
// The window of a display (nullptr when the display is not live).
ZqWindowID WindowOfDisplay(ZqDisplayID display);

// ---- the call log ----------------------------------------------------------------------

// One toolkit call that named a window, pane, component or display: the function and the
// handle it named (the pane for WPaneCompAdd, whose component is new).
struct Call {
  std::string function;
  const void *handle = nullptr;
  friend bool operator==(const Call &, const Call &) = default;
};

// While the log is on, every such call is appended in the order made, bad handles
// included. Off, and empty, after Reset: a long session keeps nothing it was not asked to.
void SetCallLog(bool on);
std::vector<Call> Calls();
void ClearCalls();

// ---- driving, as a person would ----------------------------------------------------------

enum class DriveStatus {
  Called,       // the module's function was called; result holds what it gave
  Done,         // the action took place and calls no module function (closing)
  NoFunction,   // the action took place but there is no event function / key procedure
  BadHandle,    // not a live object of the right kind
  WrongKind,    // e.g. typing into a slider
  WindowClosed, // the component's or pane's window is not shown (or there is none)
  Hidden,       // the component is hidden
  Inactive,     // the component is inactive
  OutOfRange,   // no such tab
};

struct DriveResult {
  DriveStatus status;
  std::int32_t result = 0; // the event function's result when status is Called
  bool called() const { return status == DriveStatus::Called; }
};

const char *DriveStatusName(DriveStatus status);

// Drags the slider's knob to position (held to the range and snapped to the step) and
// lets go: the slider takes the position, then the event function gets (user data,
// slider, ZQ_COMP_SLIDER, pointer to the position). One call, also with track on.
DriveResult DragSlider(ZqCompID slider, std::int32_t position);
// Types text into the field and presses Enter: the field takes the text's number (as
// strtod reads it; 0.0 when it reads none), then the event function gets (user data,
// field, ZQ_COMP_TEXT, null).
DriveResult TypeText(ZqCompID field, std::string_view text);
// Presses the button: the event function gets (user data, button, ZQ_COMP_BUTTON, null).
DriveResult PressButton(ZqCompID button);
// Clicks tab index: the tab is marked, then the event function gets (pane data, tab
// pane, index, the tab's data), also when the tab was already marked.
DriveResult ChooseTab(ZqPaneID tabs, std::int32_t index);
// Presses a key in the window: the key procedure gets (window, window data, code).
DriveResult PressKey(ZqWindowID window, std::int32_t code);
// Closes the window by its frame's close box, as WObjClose does: Done, no module call.
DriveResult CloseWindow(ZqWindowID window);

// ---- pictures -----------------------------------------------------------------------------

struct Picture {
  int width = 0, height = 0;     // in pixels
  std::vector<std::uint8_t> rgb; // width * height * 3 bytes, rows top down
};

// Draws the window as it would show (open or not): a title bar of
// kTitleBarHeight pixels above the client area, the panes, tabs with the marked one
// raised, every visible component by kind, labels in a small built-in font, image labels
// as their images. Each window pixel becomes scale x scale picture pixels (1 to 8).
// nullopt when the window is not live.
constexpr int kTitleBarHeight = 16;
std::optional<Picture> RenderWindow(ZqWindowID window, int scale = 2);
// The picture as a PNG (8-bit RGB, no time or text chunks: the same picture gives the
// same bytes). Empty on failure.
std::vector<std::uint8_t> EncodePng(const Picture &picture);
// RenderWindow then EncodePng; empty when the window is not live.
std::vector<std::uint8_t> RenderWindowPng(ZqWindowID window, int scale = 2);
// Writes RenderWindowPng to a file; false on failure.
bool WriteWindowPng(ZqWindowID window, const std::string &path, int scale = 2);

} // namespace zqt
#pragma GCC visibility pop

#endif
