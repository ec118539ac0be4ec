// The platform interfaces the adapter registered, and the empty library that answers in
// their place for a host linked without it.
#include "zqhost/platform.hpp"

#include "zqhost/panel_toolkit.hpp"

namespace zq {
namespace {

// Implements both toolkit interfaces, so a single object can answer for whichever of them was not
// registered. Queries report nothing found and zero counts, and resetting has nothing to undo.
class NoToolkit final : public ToolkitAccounting, public PanelToolkit {
 public:
  std::optional<ToolkitBlock> blockContaining(const void *) const override { return std::nullopt; }
  std::vector<ToolkitBlock> liveBlocks() const override { return {}; }
  std::uint64_t allocCalls() const override { return 0; }
  std::uint64_t widgetAllocCalls() const override { return 0; }
  std::size_t registeredImages() const override { return 0; }
  std::vector<std::string> misuses() const override { return {}; }
  void resetQuietly() override {}

  std::vector<ZqWindowID> liveWindows() const override { return {}; }
  std::optional<ToolkitWindow> window(ZqWindowID) const override { return std::nullopt; }
  std::optional<ToolkitPane> pane(ZqPaneID) const override { return std::nullopt; }
  std::optional<ToolkitComp> comp(ZqCompID) const override { return std::nullopt; }
  std::optional<ToolkitImage> image(std::uint32_t) const override { return std::nullopt; }
  // The driving calls touch nothing and hand back a default-made DriveResult.
  DriveResult dragSlider(ZqCompID, std::int32_t) override { return {}; }
  DriveResult typeText(ZqCompID, std::string_view) override { return {}; }
  DriveResult pressButton(ZqCompID) override { return {}; }
  DriveResult chooseTab(ZqPaneID, std::int32_t) override { return {}; }
  DriveResult pressKey(ZqWindowID, std::int32_t) override { return {}; }
  DriveResult closeWindow(ZqWindowID) override { return {}; }
  std::vector<std::uint8_t> windowPng(ZqWindowID, int) const override { return {}; }
};

// The same for audio: no live waves, no misuses and no start-ups.
class NoAudio final : public AudioAccounting {
 public:
  std::vector<std::string> liveWaveNames() const override { return {}; }
  std::vector<AudioMisuse> misuses() const override { return {}; }
  std::size_t startUps() const override { return 0; }
  void reset() override {}
};

// The accessors below give out references to these two, so they are objects of static lifetime and
// not temporaries.
NoToolkit noToolkit;
NoAudio noAudio;

// Built on the first call, so registering works even from another file's static initialiser,
// whatever order those run in.
PlatformInterfaces &registered() {
  static PlatformInterfaces interfaces;
  return interfaces;
}

}  // namespace

// Replaces the whole set and does not merge: registering audio alone after a toolkit drops the
// toolkit. An interface left null falls back to its empty counterpart.
void registerPlatform(const PlatformInterfaces &interfaces) { registered() = interfaces; }

// The choice is made anew on each call, so a reference taken before registration goes on pointing
// at the empty toolkit. Fetch it again after registering.
ToolkitAccounting &toolkitAccounting() {
  return registered().toolkit ? *registered().toolkit : static_cast<ToolkitAccounting &>(noToolkit);
}

PanelToolkit &panelToolkit() {
  return registered().panels ? *registered().panels : static_cast<PanelToolkit &>(noToolkit);
}

AudioAccounting &audioAccounting() { return registered().audio ? *registered().audio : noAudio; }

// One registered interface is enough for true, so the others may still be the empty ones.
bool platformRegistered() {
  const PlatformInterfaces &r = registered();
  return r.toolkit || r.panels || r.audio;
}

const char *toString(DriveStatus status) {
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
  // Reached only by a value outside the cases above.
  return "?";
}

}  // namespace zq
