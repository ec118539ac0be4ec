// Windows, panes and components: the C entry points of the widget model.
#include <cmath>
#include <cstdio>

#include "frames.h"
#include "state.h"

using namespace zqt;
using namespace zqt::detail;

namespace zqt::detail {

// Removes the pane's components from their table first, then unlinks the pane from its window, and
// erases the pane last, because both earlier steps still read through the pane pointer. An unknown
// or already destroyed handle is ignored without a report; the entry points do the reporting
// before they call this.
void DestroyPane(std::uint32_t raw) {
  ToolkitState &s = State();
  Pane *pane = s.panes.Find(raw);
  if (!pane) return;
  for (std::uint32_t comp : pane->comps) s.comps.Erase(comp);
  // A pane that was never put in a window, or whose window is gone, has nothing to unlink.
  if (Window *window = s.windows.Find(pane->window)) {
    std::erase(window->panes, raw);
  }
  s.panes.Erase(raw);
}

void DestroyWindow(std::uint32_t raw) {
  ToolkitState &s = State();
  Window *window = s.windows.Find(raw);
  if (!window) return;
  // Walks a copy of the list, because each DestroyPane call erases its own handle from
  // window->panes and would upset a loop running over that vector.
  std::vector<std::uint32_t> panes = window->panes;
  for (std::uint32_t pane : panes) DestroyPane(pane);
  s.windows.Erase(raw);
}

// Works out the place anew at each call instead of storing it, so an automatically placed pane
// follows later changes of its window's size.
Rect PanePosition(const Pane &pane) {
  if (!pane.autoPositioned) return pane.setPosition;
  const Window *window = State().windows.Find(pane.window);
  Rect r = pane.autoValues;
  std::int32_t ww = window ? window->width : 0;
  std::int32_t wh = window ? window->height : 0;
  // A width of zero or less is measured back from the window's full width, and x is not taken off.
  // In a window 400 wide, 0 gives 400, -20 gives 380 and -500 is held at 0. Without a window the
  // base is 0, so such a width comes out as 0. Height follows the same rule.
  if (r.width <= 0) r.width = std::max(0, ww + r.width);
  if (r.height <= 0) r.height = std::max(0, wh + r.height);
  return r;
}

// The result depends on type and value alone, so callers can rebuild a field's text whenever
// either changes. Output longer than the 63 characters the buffer holds is cut by snprintf.
std::string FormatFieldValue(std::int32_t type, double value) {
  char text[64];
  if (type == ZQ_TEXT_INTEGER) {
    // Truncation comes first because %.0f alone would round: 2.7 has to show as 2, not 3.
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
  } else if (type >= ZQ_TEXT_DECIMALS(1) && type <= ZQ_TEXT_DECIMALS(8)) {
    // The type itself carries the precision, one more than the number of digits after the point,
    // so a type of 3 in this range shows 1.5 as 1.50.
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(type - 1), value);
  } else {
    std::snprintf(text, sizeof text, "%g", value);
  }
  return text;
}

} // namespace zqt::detail

namespace {

// A null text counts as empty; building a std::string straight from a null pointer is undefined.
std::string Copy(const char *text) { return text ? std::string(text) : std::string(); }

// Gives null both for a bad handle, which CompFor has reported by then, and for a component of
// another kind, which is reported here. Callers therefore only need to do nothing on null.
Comp *CompOfKind(const char *call, ZqCompID handle, std::int32_t kind) {
  Comp *comp = CompFor(call, handle);
  if (comp && comp->kind != kind) {
    Report(Rule::BadArgument, call,
           std::string(call) + ": component " + Hex(Raw(handle)) + " is of kind " +
               std::to_string(comp->kind) + ", not " + std::to_string(kind));
    return nullptr;
  }
  return comp;
}

Pane *TabPaneFor(const char *call, ZqPaneID handle) {
  Pane *pane = PaneFor(call, handle);
  if (pane && pane->kind != PaneKind::Tabs) {
    Report(Rule::BadArgument, call,
           std::string(call) + ": pane " + Hex(Raw(handle)) + " is not a tab pane");
    return nullptr;
  }
  return pane;
}

// Shared end of both pane creators, so its report names WPaneCreate whichever of them was called.
// A full table gives 0 from Insert, which becomes the null handle the caller receives.
ZqPaneID NewPane(Pane pane) {
  std::uint32_t raw = State().panes.Insert(std::move(pane));
  if (!raw) Report(Rule::BadArgument, "WPaneCreate", "WPaneCreate: too many panes");
  return AsHandle<ZqPaneID>(raw);
}

// Every widget call that allocates in a real toolkit starts with this, before any object
// with a destructor exists in the call: under fault injection it fails as out of memory,
// which runs the innermost frame's actions and returns to that frame.
#define ZQT_WIDGET_ALLOC(call)                        \
  do {                                                \
    if (WidgetFaultDue()) FailToInnermostFrame(call); \
  } while (0)

} // namespace

extern "C" {

// ---- windows ----

ZqWindowID WObjCreate(void *data) {
  ZQT_WIDGET_ALLOC("WObjCreate");
  Window window;
  window.data = data;
  std::uint32_t raw = State().windows.Insert(std::move(window));
  if (!raw) Report(Rule::BadArgument, "WObjCreate", "WObjCreate: too many windows");
  return AsHandle<ZqWindowID>(raw);
}

void WObjSetTitle(ZqWindowID handle, const char *title) {
  // The call is counted for fault injection before the handle is looked up, so a call with a bad
  // handle still uses up one number in the count.
  ZQT_WIDGET_ALLOC("WObjSetTitle");
  if (Window *w = WindowFor("WObjSetTitle", handle)) w->title = Copy(title);
}

void WObjSetSize(ZqWindowID handle, int32_t width, int32_t height) {
  if (Window *w = WindowFor("WObjSetSize", handle)) {
    // Negative sizes become 0, so PanePosition has a base of at least 0 to measure from.
    w->width = std::max(0, width);
    w->height = std::max(0, height);
  }
}

void WObjOpen(ZqWindowID handle) {
  if (Window *w = WindowFor("WObjOpen", handle)) w->open = true;
}

int32_t WObjIsOpen(ZqWindowID handle) {
  Window *w = WindowFor("WObjIsOpen", handle);
  // A bad handle is reported and then reads as closed.
  return w && w->open ? 1 : 0;
}

void WObjClose(ZqWindowID handle) {
  // Closing only clears the flag; the window keeps its panes and settings and can be opened again
  // until WObjDestroy.
  if (Window *w = WindowFor("WObjClose", handle)) w->open = false;
}

void WObjInvalidate(ZqWindowID handle) {
  if (Window *w = WindowFor("WObjInvalidate", handle)) ++w->invalidations;
}

ZqDisplayID WObjGetDisplayID(ZqWindowID handle) {
  if (!WindowFor("WObjGetDisplayID", handle)) return nullptr;
  HandleBits bits = UnpackHandle(Raw(handle));
  // A display has no object of its own: its handle is the window's index and generation packed
  // again under the Display kind, which lets WindowForDisplay lead back to the window.
  return AsHandle<ZqDisplayID>(PackHandle(HandleKind::Display, bits.generation, bits.index));
}

void WObjDestroy(ZqWindowID handle) {
  // Destroying null is allowed and goes unreported; other bad handles are reported by the lookup
  // below.
  if (!handle) return;
  if (WindowFor("WObjDestroy", handle)) DestroyWindow(Raw(handle));
}

void WModFrameType(ZqWindowID handle, int32_t type) {
  if (Window *w = WindowFor("WModFrameType", handle)) w->frameType = type;
}

void WModConfigTag(ZqWindowID handle, uint32_t tag) {
  if (Window *w = WindowFor("WModConfigTag", handle)) w->configTag = tag;
}

void WModKeyEventProc(ZqWindowID handle, ZqKeyProc proc) {
  if (Window *w = WindowFor("WModKeyEventProc", handle)) w->keyProc = proc;
}

void DispEraseBox(ZqDisplayID display, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t colour, int32_t mode) {
  if (Window *w = WindowForDisplay("DispEraseBox", display)) {
    // Nothing is drawn. The box is added to the window's record in call order, with its values as
    // given.
    w->erased.push_back(EraseBox{Rect{x, y, width, height}, colour, mode});
  }
}

// ---- panes ----

ZqPaneID WPaneCreateTabs(int32_t style, int32_t flags) {
  ZQT_WIDGET_ALLOC("WPaneCreateTabs");
  Pane pane;
  pane.kind = PaneKind::Tabs;
  pane.style = style;
  pane.flags = flags;
  return NewPane(std::move(pane));
}

ZqPaneID WPaneCreateComp(void) {
  ZQT_WIDGET_ALLOC("WPaneCreateComp");
  // A default Pane is already of the Components kind. It belongs to no window until
  // WPaneSetWindow.
  return NewPane(Pane{});
}

void WPaneSetWindow(ZqPaneID handle, ZqWindowID windowHandle) {
  Pane *pane = PaneFor("WPaneSetWindow", handle);
  // Both handles are looked up before either result is tested, so a call with two bad handles
  // reports both.
  Window *window = WindowFor("WPaneSetWindow", windowHandle);
  if (!pane || !window) return;
  ToolkitState &s = State();
  // Setting the same window again keeps the pane's place in the list and avoids a second entry for
  // it.
  if (pane->window == Raw(windowHandle)) return;
  // The pane leaves its old window's list before joining the new one, so one window at most lists
  // it and DestroyWindow on the old window will not take it along. Find is used because having no
  // old window is normal and needs no report.
  if (Window *old = s.windows.Find(pane->window)) std::erase(old->panes, Raw(handle));
  pane->window = Raw(windowHandle);
  window->panes.push_back(Raw(handle));
}

void WPaneSetPosition(ZqPaneID handle, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Pane *pane = PaneFor("WPaneSetPosition", handle)) {
    pane->setPosition = Rect{x, y, width, height};
    pane->autoPositioned = false;
  }
}

void WPaneAutoPosition(ZqPaneID handle, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Pane *pane = PaneFor("WPaneAutoPosition", handle)) {
    // Stored unresolved, since zero or negative sizes get their meaning from the window in
    // PanePosition. The last of the two position calls decides which set of values counts.
    pane->autoValues = Rect{x, y, width, height};
    pane->autoPositioned = true;
  }
}

void WPaneGetPosition(ZqPaneID handle, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
  // Stays a default Rect when the handle is bad, so the outputs are still written. Null output
  // pointers are skipped.
  Rect r;
  if (Pane *pane = PaneFor("WPaneGetPosition", handle)) r = PanePosition(*pane);
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.width;
  if (height) *height = r.height;
}

void WPaneDataSet(ZqPaneID handle, void *data) {
  if (Pane *pane = PaneFor("WPaneDataSet", handle)) pane->data = data;
}

void *WPaneData(ZqPaneID handle) {
  Pane *pane = PaneFor("WPaneData", handle);
  return pane ? pane->data : nullptr;
}

void WPaneDestroy(ZqPaneID handle) {
  if (!handle) return;
  if (PaneFor("WPaneDestroy", handle)) DestroyPane(Raw(handle));
}

ZqCompID WPaneCompAdd(ZqPaneID handle, int32_t kind) {
  ZQT_WIDGET_ALLOC("WPaneCompAdd");
  Pane *pane = PaneFor("WPaneCompAdd", handle);
  if (!pane) return nullptr;
  if (pane->kind != PaneKind::Components) {
    Report(Rule::BadArgument, "WPaneCompAdd",
           "WPaneCompAdd: pane " + Hex(Raw(handle)) + " is a tab pane; it holds no components");
    return nullptr;
  }
  if (kind != ZQ_COMP_BUTTON && kind != ZQ_COMP_TEXT && kind != ZQ_COMP_SLIDER) {
    Report(Rule::BadArgument, "WPaneCompAdd",
           "WPaneCompAdd: there is no component kind " + std::to_string(kind));
    return nullptr;
  }
  Comp comp;
  comp.kind = kind;
  comp.pane = Raw(handle);
  // Text fields start inactive, the other kinds active; ICompSetActive can change either.
  comp.active = kind != ZQ_COMP_TEXT;
  // Gives "0", in step with the default type and value, so the text is right before a setter has
  // run.
  comp.text = FormatFieldValue(0, 0.0);
  std::uint32_t raw = State().comps.Insert(std::move(comp));
  // The pane's list is touched only after the insert succeeds, so it does not gain a handle of 0.
  if (!raw) {
    Report(Rule::BadArgument, "WPaneCompAdd", "WPaneCompAdd: too many components");
    return nullptr;
  }
  // The table may have moved, so look the pane up again.
  State().panes.Find(Raw(handle))->comps.push_back(raw);
  return AsHandle<ZqCompID>(raw);
}

int32_t TabPaneInsertTab(ZqPaneID handle, const char *label, void *data, int32_t index) {
  ZQT_WIDGET_ALLOC("TabPaneInsertTab");
  Pane *pane = TabPaneFor("TabPaneInsertTab", handle);
  if (!pane) return -1;
  auto count = static_cast<int32_t>(pane->tabs.size());
  // An index outside 0 to count means append; count itself is already the end. The index really
  // used is returned.
  if (index < 0 || index > count) index = count;
  pane->tabs.insert(pane->tabs.begin() + index, Tab{Copy(label), data});
  // The first tab becomes the selected one without calling the event function. Later, with tab 1
  // selected, an insert at 0 or 1 moves the mark to 2, while an insert at 2 leaves it at 1.
  if (pane->selectedTab < 0) {
    pane->selectedTab = 0;
  } else if (index <= pane->selectedTab) {
    ++pane->selectedTab; // the marked tab keeps its mark as tabs are put before it
  }
  return index;
}

void TabPaneSelectSet(ZqPaneID handle, int32_t index, int32_t notify) {
  Pane *pane = TabPaneFor("TabPaneSelectSet", handle);
  if (!pane) return;
  // A pane without tabs shows its one page as tab 0: selecting it changes nothing.
  if (index == 0 && pane->tabs.empty()) return;
  if (index < 0 || index >= static_cast<int32_t>(pane->tabs.size())) {
    Report(Rule::BadArgument, "TabPaneSelectSet",
           "TabPaneSelectSet: tab " + std::to_string(index) + " of a pane with " +
               std::to_string(pane->tabs.size()) + " tabs");
    return;
  }
  // Set before the event function runs, so a handler that looks at the pane finds the new
  // selection. The event is sent even when this tab was selected already.
  pane->selectedTab = index;
  if (notify && pane->tabEvent) {
    // Everything the call needs is copied out first, and the pane is not read afterwards, because
    // the handler may insert tabs or destroy the pane.
    ZqTabEventFunc fn = pane->tabEvent;
    void *paneData = pane->data;
    void *tabData = pane->tabs[static_cast<std::size_t>(index)].data;
    fn(paneData, handle, index, tabData);
  }
}

void TabPaneEventFunc(ZqPaneID handle, ZqTabEventFunc fn) {
  if (Pane *pane = TabPaneFor("TabPaneEventFunc", handle)) pane->tabEvent = fn;
}

// ---- components ----

void ICompSetBox(ZqCompID handle, const ZqBox *box) {
  Comp *comp = CompFor("ICompSetBox", handle);
  if (!comp) return;
  if (!box) {
    Report(Rule::BadArgument, "ICompSetBox", "ICompSetBox: null box");
    return;
  }
  comp->box = *box;
}

void ICompGetBox(ZqCompID handle, ZqBox *box) {
  // Checked ahead of the handle, since without a box there is nowhere to put an answer. A bad
  // handle yields an empty box.
  if (!box) {
    Report(Rule::BadArgument, "ICompGetBox", "ICompGetBox: null box");
    return;
  }
  Comp *comp = CompFor("ICompGetBox", handle);
  *box = comp ? comp->box : ZqBox{};
}

void ICompSetLabel(ZqCompID handle, const char *label) {
  ZQT_WIDGET_ALLOC("ICompSetLabel");
  if (Comp *comp = CompFor("ICompSetLabel", handle)) comp->label = Copy(label);
}

void ICompSetVisible(ZqCompID handle, int32_t visible) {
  if (Comp *comp = CompFor("ICompSetVisible", handle)) comp->visible = visible != 0;
}

void ICompSetActive(ZqCompID handle, int32_t active) {
  if (Comp *comp = CompFor("ICompSetActive", handle)) comp->active = active != 0;
}

void ICompSetUserData(ZqCompID handle, void *data) {
  if (Comp *comp = CompFor("ICompSetUserData", handle)) comp->userData = data;
}

void ICompSetEventFunc(ZqCompID handle, ZqCompEventFunc fn) {
  if (Comp *comp = CompFor("ICompSetEventFunc", handle)) comp->eventFunc = fn;
}

void ICompSliderSetRange(ZqCompID handle, int32_t min, int32_t max, int32_t step) {
  Comp *comp = CompOfKind("ICompSliderSetRange", handle, ZQ_COMP_SLIDER);
  if (!comp) return;
  // Equal ends are accepted. A refused range leaves the earlier range and step in place.
  if (min > max) {
    Report(Rule::BadArgument, "ICompSliderSetRange",
           "ICompSliderSetRange: min " + std::to_string(min) + " above max " + std::to_string(max));
    return;
  }
  comp->sliderMin = min;
  comp->sliderMax = max;
  comp->sliderStep = step;
}

void ICompSetTrack(ZqCompID handle, int32_t track) {
  if (Comp *comp = CompOfKind("ICompSetTrack", handle, ZQ_COMP_SLIDER)) comp->track = track != 0;
}

void ICompSetSlider(ZqCompID handle, int32_t position) {
  if (Comp *comp = CompOfKind("ICompSetSlider", handle, ZQ_COMP_SLIDER)) {
    // Kept as given and not fitted to the range, so range and position can be set in either order.
    comp->sliderPosition = position;
  }
}

void ICompTextSetType(ZqCompID handle, int32_t type) {
  if (Comp *comp = CompOfKind("ICompTextSetType", handle, ZQ_COMP_TEXT)) {
    comp->textType = type;
    // Rebuilt from the stored number, not from the old text, so changing type loses nothing: 2.75
    // shows as 2 under the integer type and regains its decimals under a type that shows them.
    comp->text = FormatFieldValue(type, comp->textValue);
  }
}

void ICompTextSetInt(ZqCompID handle, int32_t value) {
  if (Comp *comp = CompOfKind("ICompTextSetInt", handle, ZQ_COMP_TEXT)) {
    // A double holds each 32-bit integer exactly, so one field serves both setters. The text must
    // be rebuilt with each change of value.
    comp->textValue = value;
    comp->text = FormatFieldValue(comp->textType, comp->textValue);
  }
}

void ICompTextSetFlt(ZqCompID handle, double value) {
  if (Comp *comp = CompOfKind("ICompTextSetFlt", handle, ZQ_COMP_TEXT)) {
    comp->textValue = value;
    comp->text = FormatFieldValue(comp->textType, comp->textValue);
  }
}

double ICompTextFlt(ZqCompID handle) {
  Comp *comp = CompOfKind("ICompTextFlt", handle, ZQ_COMP_TEXT);
  // Returns the stored number, not the displayed one: a field showing 2 under the integer type can
  // still give 2.75. A bad handle or another kind gives 0.
  return comp ? comp->textValue : 0.0;
}

void ICompButtonSetType(ZqCompID handle, int32_t type) {
  if (Comp *comp = CompOfKind("ICompButtonSetType", handle, ZQ_COMP_BUTTON)) {
    comp->buttonType = type;
  }
}

} // extern "C"
