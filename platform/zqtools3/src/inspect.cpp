// Inspection of the widget model and driving it as a person would. Driving calls the
// module's event functions with the arguments the contract fixes, after copying out of
// the model everything it needs: the module may destroy or change anything meanwhile.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "state.h"

using namespace zqt::detail;

namespace zqt {

namespace {

// A closed window is still in the table, so being found is not enough; a destroyed one is not
// found and counts as not shown.
bool WindowShown(std::uint32_t window) {
  const Window *w = State().windows.Find(window);
  return w && w->open;
}

// A pane whose window is gone counts as not shown, so driving its components reports WindowClosed.
bool PaneShown(std::uint32_t pane) {
  const Pane *p = State().panes.Find(pane);
  return p && WindowShown(p->window);
}

// The component, if a person could use it now; else why not.
Comp *Usable(ZqCompID handle, std::int32_t kind, DriveStatus &why) {
  // The order of the tests decides which reason is given: a hidden, inactive component in a closed
  // window reports WindowClosed. The variable why is written only on failure, so callers look at
  // it only when the result is null.
  Comp *comp = State().comps.Find(Raw(handle));
  if (!comp) {
    why = DriveStatus::BadHandle;
  } else if (comp->kind != kind) {
    why = DriveStatus::WrongKind;
  } else if (!PaneShown(comp->pane)) {
    why = DriveStatus::WindowClosed;
  } else if (!comp->visible) {
    why = DriveStatus::Hidden;
  } else if (!comp->active) {
    why = DriveStatus::Inactive;
  } else {
    return comp;
  }
  return nullptr;
}

// Everything is read from comp before the call, and comp is not touched afterwards, because the
// event function may destroy the component. Callers must likewise finish their changes to the
// model first. Sliders pass a position; text fields and buttons pass null.
DriveResult CallComp(Comp &comp, ZqCompID handle, std::int32_t *position) {
  ZqCompEventFunc fn = comp.eventFunc;
  void *userData = comp.userData;
  std::int32_t kind = comp.kind;
  if (!fn) return {DriveStatus::NoFunction};
  return {DriveStatus::Called, fn(userData, handle, kind, position)};
}

// Works in 64 bits so that the distance between extreme limits cannot overflow. The clamp needs
// the minimum to be no greater than the maximum.
std::int32_t SnapToSlider(const Comp &comp, std::int32_t position) {
  std::int64_t p = position;
  std::int64_t lo = comp.sliderMin, hi = comp.sliderMax, step = comp.sliderStep;
  p = std::clamp(p, lo, hi);
  if (step > 0) {
    // Rounds to the nearest step counted from the minimum, not from zero. With range 0 to 10 and
    // step 4, position 5 gives 4 and position 6 gives 8.
    p = lo + (p - lo + step / 2) / step * step;
    // The maximum need not lie on a step. In the same range, position 10 rounds to 12 and is
    // brought back to 8. One step back is enough, because rounding adds at most half a step.
    if (p > hi) p -= step;
  }
  return static_cast<std::int32_t>(p);
}

} // namespace

// The names are string literals, so the pointer stays valid and must not be freed.
const char *DriveStatusName(DriveStatus status) {
  switch (status) {
    case DriveStatus::Called: return "called";
    case DriveStatus::Done: return "done";
    case DriveStatus::NoFunction: return "no event function";
    case DriveStatus::BadHandle: return "bad handle";
    case DriveStatus::WrongKind: return "wrong kind";
    case DriveStatus::WindowClosed: return "window closed";
    case DriveStatus::Hidden: return "hidden";
    case DriveStatus::Inactive: return "inactive";
    case DriveStatus::OutOfRange: return "out of range";
  }
  // Reached only by a value outside the enumeration; the switch has no default, which lets a
  // compiler warn when a new status is not named.
  return "?";
}

// The requested position is snapped first, so both the model and the event function see a value
// the slider can take.
DriveResult DragSlider(ZqCompID handle, std::int32_t position) {
  DriveStatus why{};
  Comp *comp = Usable(handle, ZQ_COMP_SLIDER, why);
  if (!comp) return {why};
  std::int32_t chosen = SnapToSlider(*comp, position);
  // Stored before the call, so a module that reads the slider from its event function finds the
  // new position. The function gets a pointer to the local copy, which remains valid even if it
  // destroys the component.
  comp->sliderPosition = chosen;
  return CallComp(*comp, handle, &chosen);
}

// Updates both the number and the shown text, then calls the event function with no position.
DriveResult TypeText(ZqCompID handle, std::string_view text) {
  DriveStatus why{};
  Comp *comp = Usable(handle, ZQ_COMP_TEXT, why);
  if (!comp) return {why};
  // A string_view need not end in a zero byte, and strtod needs one.
  std::string typed(text);
  char *end = nullptr;
  // Only the leading number counts, so "12abc" gives 12. When there is no number at all, end stays
  // at the start and the value is 0.
  double value = std::strtod(typed.c_str(), &end);
  if (end == typed.c_str()) value = 0.0;
  // Integer fields drop the fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
  if (comp->textType == ZQ_TEXT_INTEGER) value = std::trunc(value);
  comp->textValue = value;
  // A plain field keeps exactly what was typed. Other types show the value formatted anew, so text
  // with no number in it is replaced by a formatted zero.
  comp->text = comp->textType == ZQ_TEXT_PLAIN ? typed : FormatFieldValue(comp->textType, value);
  return CallComp(*comp, handle, nullptr);
}

// Nothing in the model changes here; a press has an effect only through the event function.
DriveResult PressButton(ZqCompID handle) {
  DriveStatus why{};
  Comp *comp = Usable(handle, ZQ_COMP_BUTTON, why);
  if (!comp) return {why};
  return CallComp(*comp, handle, nullptr);
}

DriveResult ChooseTab(ZqPaneID handle, std::int32_t index) {
  Pane *pane = State().panes.Find(Raw(handle));
  if (!pane) return {DriveStatus::BadHandle};
  if (pane->kind != PaneKind::Tabs) return {DriveStatus::WrongKind};
  if (!WindowShown(pane->window)) return {DriveStatus::WindowClosed};
  // An index into a pane without tabs is out of range too, so the element access below is always
  // within the list.
  if (index < 0 || index >= static_cast<std::int32_t>(pane->tabs.size())) {
    return {DriveStatus::OutOfRange};
  }
  // The selection changes before the event function is looked up, so the tab is switched even when
  // the result is NoFunction.
  pane->selectedTab = index;
  // The function and both data pointers are copied out first, because the call may destroy the
  // pane or change its tabs.
  ZqTabEventFunc fn = pane->tabEvent;
  void *paneData = pane->data;
  void *tabData = pane->tabs[static_cast<std::size_t>(index)].data;
  if (!fn) return {DriveStatus::NoFunction};
  return {DriveStatus::Called, fn(paneData, handle, index, tabData)};
}

// The key code is handed on unchecked, and the result carries whatever the key procedure returns.
DriveResult PressKey(ZqWindowID handle, std::int32_t code) {
  Window *window = State().windows.Find(Raw(handle));
  if (!window) return {DriveStatus::BadHandle};
  if (!window->open) return {DriveStatus::WindowClosed};
  // Copied before the call, since the procedure may destroy its own window.
  ZqKeyProc proc = window->keyProc;
  void *data = window->data;
  if (!proc) return {DriveStatus::NoFunction};
  return {DriveStatus::Called, proc(handle, data, code)};
}

DriveResult CloseWindow(ZqWindowID handle) {
  Window *window = State().windows.Find(Raw(handle));
  if (!window) return {DriveStatus::BadHandle};
  if (!window->open) return {DriveStatus::WindowClosed};
  // Only the flag changes. The window, its panes and its components keep their handles and can
  // still be inspected, but driving them now reports WindowClosed. No module function runs, hence
  // Done and not Called.
  window->open = false;
  return {DriveStatus::Done};
}

// ---- inspection ----

std::optional<WindowInfo> InspectWindow(ZqWindowID handle) {
  // The result is a snapshot: later changes to the window do not show in it.
  const Window *w = State().windows.Find(Raw(handle));
  if (!w) return std::nullopt;
  WindowInfo info;
  info.title = w->title;
  info.width = w->width;
  info.height = w->height;
  info.open = w->open;
  info.frameType = w->frameType;
  info.configTag = w->configTag;
  info.keyProc = w->keyProc;
  info.data = w->data;
  // A display has no entry of its own. Its handle is the window's index and generation packed
  // under another kind, which WindowOfDisplay undoes.
  HandleBits bits = UnpackHandle(Raw(handle));
  info.display =
      AsHandle<ZqDisplayID>(PackHandle(HandleKind::Display, bits.generation, bits.index));
  for (std::uint32_t pane : w->panes) info.panes.push_back(AsHandle<ZqPaneID>(pane));
  info.invalidations = w->invalidations;
  info.erased = w->erased;
  return info;
}

std::optional<PaneInfo> InspectPane(ZqPaneID handle) {
  const Pane *p = State().panes.Find(Raw(handle));
  if (!p) return std::nullopt;
  PaneInfo info;
  info.kind = p->kind;
  // A pane may outlast its window in the table; the window is then given as a null handle.
  info.window = AsHandle<ZqWindowID>(State().windows.Find(p->window) ? p->window : 0);
  info.style = p->style;
  info.flags = p->flags;
  info.setPosition = p->setPosition;
  info.autoPositioned = p->autoPositioned;
  info.autoValues = p->autoValues;
  // The position is worked out by PanePosition, the same call RenderWindow uses, so the inspected
  // place matches the drawn one.
  info.position = PanePosition(*p);
  info.data = p->data;
  info.tabs = p->tabs;
  info.selectedTab = p->selectedTab;
  info.tabEvent = p->tabEvent;
  for (std::uint32_t comp : p->comps) info.components.push_back(AsHandle<ZqCompID>(comp));
  return info;
}

std::optional<CompInfo> InspectComp(ZqCompID handle) {
  const Comp *c = State().comps.Find(Raw(handle));
  if (!c) return std::nullopt;
  CompInfo info;
  info.kind = c->kind;
  info.pane = AsHandle<ZqPaneID>(c->pane);
  info.box = c->box;
  info.label = c->label;
  info.visible = c->visible;
  info.active = c->active;
  info.sliderMin = c->sliderMin;
  info.sliderMax = c->sliderMax;
  info.sliderStep = c->sliderStep;
  info.track = c->track;
  info.sliderPosition = c->sliderPosition;
  info.textType = c->textType;
  info.textValue = c->textValue;
  info.text = c->text;
  info.buttonType = c->buttonType;
  info.userData = c->userData;
  info.eventFunc = c->eventFunc;
  // Set only if the label has the image form; the id in it need not belong to a registered image.
  info.labelImage = LabelImage(c->label);
  return info;
}

// The list is built anew on each call, so a caller can destroy windows while walking it; handles
// in it may then be stale.
std::vector<ZqWindowID> LiveWindows() {
  std::vector<ZqWindowID> out;
  for (std::uint32_t h : State().windows.Live()) out.push_back(AsHandle<ZqWindowID>(h));
  return out;
}

std::vector<ZqPaneID> LivePanes() {
  std::vector<ZqPaneID> out;
  for (std::uint32_t h : State().panes.Live()) out.push_back(AsHandle<ZqPaneID>(h));
  return out;
}

std::vector<ZqCompID> LiveComps() {
  std::vector<ZqCompID> out;
  for (std::uint32_t h : State().comps.Live()) out.push_back(AsHandle<ZqCompID>(h));
  return out;
}

ZqWindowID WindowOfDisplay(ZqDisplayID display) {
  std::uint32_t raw = Raw(display);
  // The handle must be live as a display before its bits are repacked; otherwise the answer is
  // null.
  if (!State().windows.FindAs(raw, HandleKind::Display)) return nullptr;
  HandleBits bits = UnpackHandle(raw);
  return AsHandle<ZqWindowID>(PackHandle(HandleKind::Window, bits.generation, bits.index));
}

} // namespace zqt
