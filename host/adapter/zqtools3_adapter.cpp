// zqtools3 behind the host's toolkit interfaces: its heap and misuse reports for the
// accounting, its widget model and driving functions for the panels.
#include "adapters.hpp"

#include "zqtools3_inspect.h"

namespace zq::adapter {
namespace {

// The braces fill ToolkitRect by position, so x, y, width, height must stay in the order its
// members are declared; swapped numbers would still compile.
ToolkitRect rect(const zqt::Rect &r) { return {r.x, r.y, r.width, r.height}; }

ToolkitBlock block(const zqt::BlockInfo &b) { return {b.address, b.size, b.serial}; }

// Maps status by status instead of casting, so the two enums need not share numeric values. The
// switch has no default label, which lets a compiler that checks enum switches point out an
// enumerator added to zqt later.
DriveStatus status(zqt::DriveStatus s) {
  switch (s) {
    case zqt::DriveStatus::Called: return DriveStatus::Called;
    case zqt::DriveStatus::Done: return DriveStatus::Done;
    case zqt::DriveStatus::NoFunction: return DriveStatus::NoFunction;
    case zqt::DriveStatus::BadHandle: return DriveStatus::BadHandle;
    case zqt::DriveStatus::WrongKind: return DriveStatus::WrongKind;
    case zqt::DriveStatus::WindowClosed: return DriveStatus::WindowClosed;
    case zqt::DriveStatus::Hidden: return DriveStatus::Hidden;
    case zqt::DriveStatus::Inactive: return DriveStatus::Inactive;
    case zqt::DriveStatus::OutOfRange: return DriveStatus::OutOfRange;
  }
  // Reached only by a value that none of the cases names; it is reported as a bad handle, not as
  // success.
  return DriveStatus::BadHandle;
}

DriveResult result(const zqt::DriveResult &r) { return {status(r.status), r.result}; }

}  // namespace

// Nullopt means the toolkit found no block for this address; otherwise the block is converted to
// the host's own type, so callers need no zqt header.
std::optional<ToolkitBlock> Zqtools3Accounting::blockContaining(const void *address) const {
  if (auto b = zqt::BlockContaining(address)) return block(*b);
  return std::nullopt;
}

std::vector<ToolkitBlock> Zqtools3Accounting::liveBlocks() const {
  std::vector<ToolkitBlock> out;
  for (const auto &b : zqt::LiveBlocks()) out.push_back(block(b));
  return out;
}

std::uint64_t Zqtools3Accounting::allocCalls() const { return zqt::AllocCalls(); }
std::uint64_t Zqtools3Accounting::widgetAllocCalls() const { return zqt::WidgetAllocCalls(); }
std::size_t Zqtools3Accounting::registeredImages() const { return zqt::RegisteredImageIds().size(); }

std::vector<std::string> Zqtools3Accounting::misuses() const {
  std::vector<std::string> out;
  for (const auto &v : zqt::Violations()) out.push_back(v.message);
  return out;
}

// The two echo switches are set after Reset, so both end up off whatever Reset does to them.
void Zqtools3Accounting::resetQuietly() {
  zqt::Reset();
  zqt::SetViolationEcho(false);
  zqt::SetDebugEcho(false);
}

std::vector<ZqWindowID> Zqtools3Panels::liveWindows() const { return zqt::LiveWindows(); }

// Nullopt is for a window the toolkit can't inspect. A window it can inspect but that has been
// closed is told apart by the `open` member, so callers have to check both.
std::optional<ToolkitWindow> Zqtools3Panels::window(ZqWindowID window) const {
  const auto w = zqt::InspectWindow(window);
  if (!w) return std::nullopt;
  return ToolkitWindow{w->title, w->width, w->height, w->open, w->panes};
}

std::optional<ToolkitPane> Zqtools3Panels::pane(ZqPaneID pane) const {
  const auto p = zqt::InspectPane(pane);
  if (!p) return std::nullopt;
  ToolkitPane out;
  // Anything that is not Tabs becomes Components, so a third kind of pane added to zqt would pass
  // as Components until it is mapped here.
  out.kind = p->kind == zqt::PaneKind::Tabs ? ToolkitPaneKind::Tabs : ToolkitPaneKind::Components;
  out.window = p->window;
  out.position = rect(p->position);
  // Only the labels are kept, in the toolkit's order, so an index into its tabs, such as
  // selectedTab, picks the same tab here.
  for (const auto &t : p->tabs) out.tabs.push_back(t.label);
  out.selectedTab = p->selectedTab;
  out.components = p->components;
  return out;
}

// Every member is copied whatever the component's kind, so `kind` tells a reader which of the
// slider, text and button members matter.
std::optional<ToolkitComp> Zqtools3Panels::comp(ZqCompID comp) const {
  const auto c = zqt::InspectComp(comp);
  if (!c) return std::nullopt;
  ToolkitComp out;
  out.kind = c->kind;
  out.pane = c->pane;
  out.box = c->box;
  out.label = c->label;
  out.labelImage = c->labelImage;
  out.visible = c->visible;
  out.active = c->active;
  out.sliderMin = c->sliderMin;
  out.sliderMax = c->sliderMax;
  out.sliderStep = c->sliderStep;
  out.sliderPosition = c->sliderPosition;
  out.text = c->text;
  out.buttonType = c->buttonType;
  return out;
}

std::optional<ToolkitImage> Zqtools3Panels::image(std::uint32_t id) const {
  const auto image = zqt::FindImage(id);
  if (!image) return std::nullopt;
  ToolkitImage out{image->width, image->height, {}};
  // Each side is widened before multiplying: 65536 by 65536 would overflow an int, but fits a
  // 64-bit size_t.
  out.ink.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // Rows are the outer loop, so the ink of (x, y) lands at y * width + x: in an image 4 wide, (1,
  // 2) is element 9. An image with no rows or columns gives an empty list.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.ink.push_back(image->Ink(x, y));
  return out;
}

DriveResult Zqtools3Panels::dragSlider(ZqCompID slider, std::int32_t position) {
  return result(zqt::DragSlider(slider, position));
}
DriveResult Zqtools3Panels::typeText(ZqCompID field, std::string_view text) {
  return result(zqt::TypeText(field, text));
}
DriveResult Zqtools3Panels::pressButton(ZqCompID button) { return result(zqt::PressButton(button)); }
DriveResult Zqtools3Panels::chooseTab(ZqPaneID tabs, std::int32_t index) { return result(zqt::ChooseTab(tabs, index)); }
DriveResult Zqtools3Panels::pressKey(ZqWindowID window, std::int32_t code) {
  return result(zqt::PressKey(window, code));
}
DriveResult Zqtools3Panels::closeWindow(ZqWindowID window) { return result(zqt::CloseWindow(window)); }

std::vector<std::uint8_t> Zqtools3Panels::windowPng(ZqWindowID window, int scale) const {
  return zqt::RenderWindowPng(window, scale);
}

}  // namespace zq::adapter
