// A toolkit window driven as a person at it would: the slider row of a label found
// (on whichever tab shows it) and its value typed into the row's field, buttons and tabs
// pressed by label; and the window as lines of text and as a picture.
#pragma once

#include <filesystem>
#include <string>

#include "zqhost/panel_toolkit.hpp"

namespace zq::cli {

class ToolkitPanel {
 public:
  ToolkitPanel(PanelToolkit &toolkit, ZqWindowID window) : toolkit_(toolkit), window_(window) {}

  // Types `value` into the value field of the row whose slider is labelled `label`. A
  // row not on the tab shown is looked for on the others: when one tab holds it, that tab
  // is chosen (and said on standard error); when several do, or none, HostError names
  // them (and every tab's rows). A value that is not a number is refused.
  void set(const std::string &label, const std::string &value);
  // Presses the visible button of that label, or clicks the tab of that label. Throws
  // HostError when there is neither.
  void press(const std::string &label);

  // The title, the tabs (the chosen one in brackets) and one line per row of
  // components, top down: "label: <slider position> [field text]", "[button]".
  std::string text() const;
  // The window as a PNG at twice its size; throws HostError naming the file.
  void writePng(const std::filesystem::path &file) const;

 private:
  ZqCompID findSlider(const std::string &label) const;
  PanelToolkit &toolkit_;
  ZqWindowID window_;
};

}  // namespace zq::cli
