#include "toolkit_panel.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "zqhost/errors.hpp"

namespace zq::cli {

namespace {

struct Shown {
  ZqCompID handle;
  zqt::CompInfo info;
};

// The visible components of the window's component panes, in the order they were added.
std::vector<Shown> visibleComponents(ZqWindowID window) {
  std::vector<Shown> out;
  auto w = zqt::InspectWindow(window);
  if (!w) return out;
  for (ZqPaneID pane : w->panes) {
    auto p = zqt::InspectPane(pane);
    if (!p || p->kind != zqt::PaneKind::Components) continue;
    for (ZqCompID c : p->components)
      if (auto info = zqt::InspectComp(c); info && info->visible) out.push_back({c, *info});
  }
  return out;
}

std::optional<ZqPaneID> tabPane(ZqWindowID window) {
  auto w = zqt::InspectWindow(window);
  if (!w) return std::nullopt;
  for (ZqPaneID pane : w->panes)
    if (auto p = zqt::InspectPane(pane); p && p->kind == zqt::PaneKind::Tabs) return pane;
  return std::nullopt;
}

std::string shownLabel(const zqt::CompInfo &c) {
  if (c.labelImage) {
    if (*c.labelImage == 6) return "<";
    if (*c.labelImage == 7) return ">";
    return "*";  // a registered image, such as the key marker
  }
  return c.label;
}

void drive(const zqt::DriveResult &r, const std::string &what) {
  if (r.status != zqt::DriveStatus::Called && r.status != zqt::DriveStatus::Done &&
      r.status != zqt::DriveStatus::NoFunction)
    throw HostError(what + ": " + zqt::DriveStatusName(r.status));
}

}  // namespace

ZqCompID ToolkitPanel::findSlider(const std::string &label) const {
  auto find = [&]() -> ZqCompID {
    for (const auto &c : visibleComponents(window_))
      if (c.info.kind == ZQ_COMP_SLIDER && c.info.label == label) return c.handle;
    return nullptr;
  };
  if (ZqCompID c = find()) return c;
  if (auto tabs = tabPane(window_)) {
    const auto info = zqt::InspectPane(*tabs);
    for (std::size_t i = 0; info && i < info->tabs.size(); ++i) {
      drive(zqt::ChooseTab(*tabs, static_cast<std::int32_t>(i)), "tab \"" + info->tabs[i].label + "\"");
      if (ZqCompID c = find()) return c;
    }
  }
  return nullptr;
}

void ToolkitPanel::set(const std::string &label, const std::string &value) {
  ZqCompID slider = findSlider(label);
  if (!slider) {
    std::string known;
    for (const auto &c : visibleComponents(window_))
      if (c.info.kind == ZQ_COMP_SLIDER) known += (known.empty() ? "" : ", ") + c.info.label;
    throw HostError("no row \"" + label + "\" on any tab of the panel" + (known.empty() ? "" : " (this tab shows: " + known + ")"));
  }
  // The row's value field sits beside its slider, at the same height.
  const auto row = zqt::InspectComp(slider)->box.y;
  for (const auto &c : visibleComponents(window_))
    if (c.info.kind == ZQ_COMP_TEXT && c.info.box.y == row) {
      drive(zqt::TypeText(c.handle, value), "the field of \"" + label + "\"");
      return;
    }
  throw HostError("the row \"" + label + "\" has no value field");
}

void ToolkitPanel::press(const std::string &label) {
  for (const auto &c : visibleComponents(window_))
    if (c.info.kind == ZQ_COMP_BUTTON && c.info.label == label) {
      drive(zqt::PressButton(c.handle), "button \"" + label + "\"");
      return;
    }
  if (auto tabs = tabPane(window_)) {
    const auto info = zqt::InspectPane(*tabs);
    for (std::size_t i = 0; info && i < info->tabs.size(); ++i)
      if (info->tabs[i].label == label) {
        drive(zqt::ChooseTab(*tabs, static_cast<std::int32_t>(i)), "tab \"" + label + "\"");
        return;
      }
  }
  throw HostError("no button or tab \"" + label + "\" on the panel");
}

std::string ToolkitPanel::text() const {
  std::string out;
  const auto w = zqt::InspectWindow(window_);
  if (!w) return out;
  out += w->title + "\n";
  if (auto tabs = tabPane(window_)) {
    const auto info = zqt::InspectPane(*tabs);
    std::string line = "  tabs:";
    for (std::size_t i = 0; info && i < info->tabs.size(); ++i)
      line += static_cast<std::int32_t>(i) == info->selectedTab ? " [" + info->tabs[i].label + "]" : " " + info->tabs[i].label;
    out += line + "\n";
  }
  // One line per height, left to right.
  std::map<std::int32_t, std::vector<Shown>> rows;
  for (auto &c : visibleComponents(window_)) rows[c.info.box.y].push_back(std::move(c));
  for (auto &[y, comps] : rows) {
    std::sort(comps.begin(), comps.end(), [](const Shown &a, const Shown &b) { return a.info.box.x < b.info.box.x; });
    std::string line = " ";
    for (const auto &c : comps) {
      if (c.info.kind == ZQ_COMP_SLIDER) line += " " + c.info.label + ": " + std::to_string(c.info.sliderPosition);
      else if (c.info.kind == ZQ_COMP_TEXT) line += " [" + c.info.text + "]";
      else line += " (" + shownLabel(c.info) + ")";
    }
    out += line + "\n";
  }
  return out;
}

void ToolkitPanel::writePng(const std::filesystem::path &file) const {
  if (!zqt::WriteWindowPng(window_, file.string(), 2)) throw HostError(file.string() + ": cannot write the picture");
}

}  // namespace zq::cli
