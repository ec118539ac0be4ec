/*
 * Works a plug-in panel's window by the labels a person sees: it sets a row's value, presses a
 * button or tab, and gives the window as text or as a PNG. Components are listed afresh for each
 * search, because choosing a tab changes which are visible. A search for a row may itself change
 * the tab shown, and setting a value relies on that to reach the field beside the slider. Actions
 * that do not take place end in a HostError.
 */
#include "toolkit_panel.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "zqhost/errors.hpp"

namespace zq::cli {

namespace {

// The handle is what actions are given; info is a copy from the time of the listing and does not
// follow later changes.
struct Shown {
  ZqCompID handle;
  ToolkitComp info;
};

// The visible components of the window's component panes, in the order they were added.
std::vector<Shown> visibleComponents(const PanelToolkit &toolkit, ZqWindowID window) {
  // Stays empty when the toolkit does not know the window, so callers see no components rather
  // than an error.
  std::vector<Shown> out;
  auto w = toolkit.window(window);
  if (!w) return out;
  for (ZqPaneID pane : w->panes) {
    auto p = toolkit.pane(pane);
    if (!p || p->kind != ToolkitPaneKind::Components) continue;
    for (ZqCompID c : p->components)
      if (auto info = toolkit.comp(c); info && info->visible) out.push_back({c, *info});
  }
  return out;
}

// The window's first pane of tabs; nothing when the window is unknown or has no such pane.
std::optional<ZqPaneID> tabPane(const PanelToolkit &toolkit, ZqWindowID window) {
  auto w = toolkit.window(window);
  if (!w) return std::nullopt;
  for (ZqPaneID pane : w->panes)
    if (auto p = toolkit.pane(pane); p && p->kind == ToolkitPaneKind::Tabs) return pane;
  return std::nullopt;
}

// An image takes precedence over the text label, so a button with both is shown by its image's
// sign.
std::string shownLabel(const ToolkitComp &c) {
  if (c.labelImage) {
    if (*c.labelImage == 6) return "<";
    if (*c.labelImage == 7) return ">";
    return "*";  // a registered image, such as the key marker
  }
  return c.label;
}

// Turns an action that did not take place into an error that starts with what was attempted.
void drive(const DriveResult &r, const std::string &what) {
  if (!r.tookPlace()) throw HostError(what + ": " + toString(r.status));
}

}  // namespace

// A match on the tab shown wins, even if other tabs hold the same label. Otherwise each tab is
// tried: a single holder is left shown, while none or several put the first tab back and throw.
// Without a pane of tabs the result is null, which set reports.
ZqCompID ToolkitPanel::findSlider(const std::string &label) const {
  auto find = [&]() -> ZqCompID {
    for (const auto &c : visibleComponents(toolkit_, window_))
      if (c.info.kind == ZQ_COMP_SLIDER && c.info.label == label) return c.handle;
    return nullptr;
  };
  if (ZqCompID c = find()) return c;
  // Not on the tab shown: the tab that holds it is chosen, as a person would, and said.
  const auto tabs = tabPane(toolkit_, window_);
  const auto info = tabs ? toolkit_.pane(*tabs) : std::nullopt;
  if (!info) return nullptr;
  // Kept from before the search, since trying the tabs changes the selection.
  const std::int32_t shown = info->selectedTab;
  std::vector<std::int32_t> holding;
  std::string rows;  // every tab's rows, for the message when none holds it
  for (std::size_t i = 0; i < info->tabs.size(); ++i) {
    const auto tab = static_cast<std::int32_t>(i);
    // The tab is really chosen, because only visible components are listed.
    drive(toolkit_.chooseTab(*tabs, tab), "tab \"" + info->tabs[i] + "\"");
    if (find()) holding.push_back(tab);
    std::string names;
    for (const auto &c : visibleComponents(toolkit_, window_))
      if (c.info.kind == ZQ_COMP_SLIDER) names += (names.empty() ? "" : ", ") + c.info.label;
    rows += (rows.empty() ? "" : "; ") + info->tabs[i] + ": " + (names.empty() ? "no rows" : names);
  }
  auto tabName = [&](std::int32_t t) { return "\"" + info->tabs[static_cast<std::size_t>(t)] + "\""; };
  if (holding.empty()) {
    drive(toolkit_.chooseTab(*tabs, shown), "tab " + tabName(shown));
    throw HostError("no row \"" + label + "\" on any tab of the panel (" + rows + ")");
  }
  if (holding.size() > 1) {
    std::string list;
    // Three holders A, B and C are listed as "A", "B" and "C", with the comma before the middle
    // one only.
    for (std::size_t k = 0; k < holding.size(); ++k)
      list += (k == 0 ? "" : k + 1 == holding.size() ? " and " : ", ") + tabName(holding[k]);
    drive(toolkit_.chooseTab(*tabs, shown), "tab " + tabName(shown));
    throw HostError("the row \"" + label + "\" is on the tabs " + list + ", not on the tab shown (" + tabName(shown) +
                    "): --press the tab first");
  }
  // The loop left the last tab chosen, so the holder has to be chosen again.
  drive(toolkit_.chooseTab(*tabs, holding.front()), "tab " + tabName(holding.front()));
  std::fprintf(stderr,
               "zqhost panel: the row \"%s\" is on the tab %s, not on the tab shown (%s): that tab is shown now\n",
               label.c_str(), tabName(holding.front()).c_str(), tabName(shown).c_str());
  return find();
}

void ToolkitPanel::set(const std::string &label, const std::string &value) {
  // Checked before the search, so a refused value leaves the tab shown as it was.
  if (auto refusal = rowNumberRefusal(label, value)) throw HostError(*refusal);
  ZqCompID slider = findSlider(label);
  if (!slider) throw HostError("no row \"" + label + "\" on the panel");
  // The row's value field sits beside its slider, at the same height.
  const auto row = toolkit_.comp(slider)->box.y;
  // Runs after findSlider, which has made the row's tab the visible one. The heights must be equal
  // exactly, and the first text field that matches is taken.
  for (const auto &c : visibleComponents(toolkit_, window_))
    if (c.info.kind == ZQ_COMP_TEXT && c.info.box.y == row) {
      drive(toolkit_.typeText(c.handle, value), "the field of \"" + label + "\"");
      return;
    }
  throw HostError("the row \"" + label + "\" has no value field");
}

// Visible buttons are tried before tabs, so a label borne by both presses the button.
void ToolkitPanel::press(const std::string &label) {
  for (const auto &c : visibleComponents(toolkit_, window_))
    if (c.info.kind == ZQ_COMP_BUTTON && c.info.label == label) {
      drive(toolkit_.pressButton(c.handle), "button \"" + label + "\"");
      return;
    }
  if (auto tabs = tabPane(toolkit_, window_)) {
    const auto info = toolkit_.pane(*tabs);
    for (std::size_t i = 0; info && i < info->tabs.size(); ++i)
      if (info->tabs[i] == label) {
        drive(toolkit_.chooseTab(*tabs, static_cast<std::int32_t>(i)), "tab \"" + label + "\"");
        return;
      }
  }
  throw HostError("no button or tab \"" + label + "\" on the panel");
}

std::string ToolkitPanel::text() const {
  std::string out;
  const auto w = toolkit_.window(window_);
  if (!w) return out;
  out += w->title + "\n";
  if (auto tabs = tabPane(toolkit_, window_)) {
    const auto info = toolkit_.pane(*tabs);
    std::string line = "  tabs:";
    // With the second of two tabs selected, the line reads "tabs: A [B]".
    for (std::size_t i = 0; info && i < info->tabs.size(); ++i)
      line += static_cast<std::int32_t>(i) == info->selectedTab ? " [" + info->tabs[i] + "]" : " " + info->tabs[i];
    out += line + "\n";
  }
  // One line per height, left to right.
  std::map<std::int32_t, std::vector<Shown>> rows;
  // The list is a temporary that lives as long as the loop, so its entries can be moved out. The
  // map then gives the rows by ascending y.
  for (auto &c : visibleComponents(toolkit_, window_)) rows[c.info.box.y].push_back(std::move(c));
  for (auto &[y, comps] : rows) {
    std::sort(comps.begin(), comps.end(), [](const Shown &a, const Shown &b) { return a.info.box.x < b.info.box.x; });
    // A slider "Gain" at 50 with a field holding 0.5 reads "Gain: 50 [0.5]"; other kinds are put
    // in round brackets.
    std::string line = " ";
    for (const auto &c : comps) {
      if (c.info.kind == ZQ_COMP_SLIDER)
        line += " " + c.info.label + ": " + std::to_string(c.info.sliderPosition);
      else if (c.info.kind == ZQ_COMP_TEXT)
        line += " [" + c.info.text + "]";
      else
        line += " (" + shownLabel(c.info) + ")";
    }
    out += line + "\n";
  }
  return out;
}

void ToolkitPanel::writePng(const std::filesystem::path &file) const {
  const std::vector<std::uint8_t> png = toolkit_.windowPng(window_, 2);
  // With no picture the file is not opened, so one already there is not emptied.
  std::FILE *out = png.empty() ? nullptr : std::fopen(file.string().c_str(), "wb");
  bool written = out && std::fwrite(png.data(), 1, png.size(), out) == png.size();
  // Closing flushes what is still buffered, so a failure here counts as a failed write. It comes
  // first in the condition so that the file is closed even after a short write.
  if (out) written = std::fclose(out) == 0 && written;
  if (!written) throw HostError(file.string() + ": cannot write the picture");
}

}  // namespace zq::cli
