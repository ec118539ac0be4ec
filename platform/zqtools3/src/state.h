// The toolkit's whole state: one object per process, reached through State(). The C entry
// points and the inspection interface are thin layers over it.
#ifndef ZQTOOLS3_STATE_H
#define ZQTOOLS3_STATE_H

#include <csetjmp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "handles.h"
#include "zqtools3_inspect.h"

namespace zqt::detail {

// ---- widgets ----

struct Window {
  std::string title;
  std::int32_t width = ZQ_WINDOW_DEFAULT_WIDTH, height = ZQ_WINDOW_DEFAULT_HEIGHT;
  bool open = false;
  std::int32_t frameType = 0;
  std::uint32_t configTag = 0;
  ZqKeyProc keyProc = nullptr;
  void *data = nullptr;
  std::vector<std::uint32_t> panes;
  std::uint64_t invalidations = 0;
  std::vector<EraseBox> erased;
};

struct Pane {
  PaneKind kind = PaneKind::Components;
  std::uint32_t window = 0;
  std::int32_t style = 0, flags = 0;
  Rect setPosition;
  bool autoPositioned = false;
  Rect autoValues;
  void *data = nullptr;
  std::vector<Tab> tabs;
  std::int32_t selectedTab = -1;
  ZqTabEventFunc tabEvent = nullptr;
  std::vector<std::uint32_t> comps;
};

struct Comp {
  std::int32_t kind = 0;
  std::uint32_t pane = 0;
  ZqBox box{};
  std::string label;
  bool visible = true, active = true;
  std::int32_t sliderMin = 0, sliderMax = 100, sliderStep = 1;
  bool track = false;
  std::int32_t sliderPosition = 0;
  std::int32_t textType = 0;
  double textValue = 0.0;
  std::string text;
  std::int32_t buttonType = 0;
  void *userData = nullptr;
  ZqCompEventFunc eventFunc = nullptr;
};

// ---- frames ----

struct ArmedAction {
  CkptAction fn;
  void *arg;
};

struct Frame {
  std::jmp_buf buffer;
  std::vector<ArmedAction> actions;
  bool caught = false; // a failure came back here and CkptPropogate has not answered yet
};

// ---- heap ----

struct Block {
  std::size_t size;
  std::uint64_t serial;
};

struct ToolkitState {
  // reports
  std::vector<Violation> violations;
  ViolationHook hook;
  bool violationEcho = true;

  // frames; unique_ptr keeps each jump buffer in place while frames come and go
  std::vector<std::unique_ptr<Frame>> frames;
  std::int32_t propagateAnswer = 0;
  std::deque<std::int32_t> propagateQueue;
  std::uint64_t propagateCalls = 0;
  std::uint64_t caughtFailures = 0;

  // heap
  std::map<std::uintptr_t, Block> blocks; // live blocks by address
  // The latest kFreedRemembered addresses freed, oldest overwritten first, so that a
  // second free of a block is told from a free of a block StdAlloc never gave. A ring of
  // fixed size, searched only on such a bad free: it neither grows with a long run nor
  // allocates per free (under a sanitizer's quarantine few addresses come back soon).
  static constexpr std::size_t kFreedRemembered = std::size_t{1} << 16;
  std::vector<std::uintptr_t> freedRing;
  std::size_t freedNext = 0;
  std::uint64_t allocCalls = 0;
  std::uint64_t failAt = 0; // absolute call number; 0 = none
  bool failOnwards = false; // fail failAt and every call after it
  std::uint64_t injectedFailures = 0;
  // the same for the widget calls that allocate (see WidgetFaultDue)
  std::uint64_t widgetCalls = 0;
  std::uint64_t widgetFailAt = 0;
  std::uint64_t widgetInjected = 0;

  // the calls naming an object, while the log is on
  bool callLogOn = false;
  std::vector<Call> calls;

  // images and log
  std::map<std::uint32_t, Image> images;
  std::deque<std::string> debugLog;
  bool debugEcho = false;

  // widgets
  HandleTable<Window> windows{HandleKind::Window};
  HandleTable<Pane> panes{HandleKind::Pane};
  HandleTable<Comp> comps{HandleKind::Comp};
};

ToolkitState &State();

// Records a report, echoes it and calls the hook.
void Report(Rule rule, const char *call, std::string message);

// The handle's 32-bit value (handles are pointer-sized opaque types).
template <class H>
std::uint32_t Raw(H handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}
template <class H>
H AsHandle(std::uint32_t raw) {
  return reinterpret_cast<H>(static_cast<std::uintptr_t>(raw));
}

// Lookups that report a bad handle in the name of call, and give null then.
Window *WindowFor(const char *call, ZqWindowID handle);
Pane *PaneFor(const char *call, ZqPaneID handle);
Comp *CompFor(const char *call, ZqCompID handle);
Window *WindowForDisplay(const char *call, ZqDisplayID handle);

// Destroys objects with everything they hold.
void DestroyWindow(std::uint32_t window);
void DestroyPane(std::uint32_t pane);

// The pane's place now, automatic placement applied.
Rect PanePosition(const Pane &pane);

// The text a field shows for its value and type.
std::string FormatFieldValue(std::int32_t type, double value);

// The image id of a label "\003(i:%d)", if it is one.
std::optional<std::uint32_t> LabelImage(const std::string &label);

// The toolkit's own images 6 and 7.
const Image *BuiltinImage(std::uint32_t id);

// Counts one allocating widget call; true when fault injection makes it fail.
bool WidgetFaultDue();

// Frees every live block and forgets the heap history.
void ResetHeap();

// "0x1234" for a handle or address in messages.
std::string Hex(std::uintptr_t value);

} // namespace zqt::detail

#endif
