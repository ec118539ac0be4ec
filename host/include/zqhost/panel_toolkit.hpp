// The panel toolkit's windows as the host reads and drives them: the widget tree of a
// module's panel (windows, their panes, tabs and components with labels, visibility,
// positions and values), the person's actions carried out through the toolkit's own
// driving functions, and pictures. Registered by the adapter (zqhost/platform.hpp);
// reading never reports a misuse, and a stale handle simply gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zqtools3.h"

namespace zq {

struct ToolkitRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ToolkitRect &, const ToolkitRect &) = default;
};

struct ToolkitWindow {
  std::string title;
  std::int32_t width = 0, height = 0;  // of the client area
  bool open = false;
  std::vector<ZqPaneID> panes;  // in the order they were put into the window
};

enum class ToolkitPaneKind { Tabs, Components };

struct ToolkitPane {
  ToolkitPaneKind kind = ToolkitPaneKind::Components;
  ZqWindowID window = nullptr;
  ToolkitRect position;              // where the pane is now
  std::vector<std::string> tabs;     // the tabs' labels, left to right
  std::int32_t selectedTab = -1;     // -1: none marked
  std::vector<ZqCompID> components;  // in the order they were added
};

struct ToolkitComp {
  std::int32_t kind = 0;  // ZQ_COMP_SLIDER, ZQ_COMP_TEXT, ZQ_COMP_BUTTON
  ZqPaneID pane = nullptr;
  ZqBox box{};
  std::string label;
  std::optional<std::uint32_t> labelImage;  // the image an image label names
  bool visible = true, active = true;
  std::int32_t sliderMin = 0, sliderMax = 100, sliderStep = 1, sliderPosition = 0;
  std::string text;  // what a field shows
  std::int32_t buttonType = 0;
};

// A registered image (or the toolkit's own 6 and 7), one ink flag per pixel, rows top down.
struct ToolkitImage {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool inkAt(int x, int y) const {
    return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

enum class DriveStatus {
  Called,        // the module's function was called; result holds what it gave
  Done,          // the action took place and calls no module function (closing)
  NoFunction,    // the action took place but there is no event function / key procedure
  BadHandle,     // not a live object of the right kind
  WrongKind,     // e.g. typing into a slider
  WindowClosed,  // the component's or pane's window is not shown (or there is none)
  Hidden,        // the component is hidden
  Inactive,      // the component is inactive
  OutOfRange,    // no such tab
};

// "called", "no event function", "window closed", ...
const char *toString(DriveStatus status);

// `text` read whole as a number field takes it: a finite number within a float's range
// (the modules keep such values as floats), or nothing.
std::optional<double> fieldNumber(std::string_view text);

// A row's value field (the text field beside a slider) takes a finite number within a
// float's range: the module would read any other text as 0 and key that. The refusal,
// naming the row by its slider's label, or nothing when `value` is such a number.
std::optional<std::string> rowNumberRefusal(std::string_view label, std::string_view value);

struct DriveResult {
  DriveStatus status = DriveStatus::BadHandle;
  std::int32_t result = 0;  // the module function's result when status is Called
  // Whether the person's action took place (with or without a module function to hear it).
  bool tookPlace() const {
    return status == DriveStatus::Called || status == DriveStatus::Done || status == DriveStatus::NoFunction;
  }
};

class PanelToolkit {
 public:
  virtual ~PanelToolkit() = default;

  // The live windows, oldest first.
  virtual std::vector<ZqWindowID> liveWindows() const = 0;
  virtual std::optional<ToolkitWindow> window(ZqWindowID window) const = 0;
  virtual std::optional<ToolkitPane> pane(ZqPaneID pane) const = 0;
  virtual std::optional<ToolkitComp> comp(ZqCompID comp) const = 0;
  virtual std::optional<ToolkitImage> image(std::uint32_t id) const = 0;

  // Drags the slider's knob to position (held to the range, snapped to the step) and lets go.
  virtual DriveResult dragSlider(ZqCompID slider, std::int32_t position) = 0;
  // Types text into the field and presses Enter.
  virtual DriveResult typeText(ZqCompID field, std::string_view text) = 0;
  virtual DriveResult pressButton(ZqCompID button) = 0;
  // Clicks the tab, also when it is already marked.
  virtual DriveResult chooseTab(ZqPaneID tabs, std::int32_t index) = 0;
  virtual DriveResult pressKey(ZqWindowID window, std::int32_t code) = 0;
  // Closes the window by its frame's close box.
  virtual DriveResult closeWindow(ZqWindowID window) = 0;

  // The window as it would show, as an 8-bit RGB PNG, each window pixel scale x scale
  // (1 to 8); empty when the window is not live.
  virtual std::vector<std::uint8_t> windowPng(ZqWindowID window, int scale) const = 0;
};

}  // namespace zq
