// zqtools3 and zqaudio3 behind the interfaces libzqhost declares (zqhost/platform.hpp,
// zqhost/panel_toolkit.hpp). Nothing else in the host includes these libraries' headers.
#pragma once

#include "zqhost/panel_toolkit.hpp"
#include "zqhost/platform.hpp"

namespace zq::adapter {

// registration.cpp passes the address of a single namespace-scope instance to registerPlatform
// before main. A constructor added here would therefore run during static initialization and could
// not count on globals of other source files being ready.
class Zqtools3Accounting final : public ToolkitAccounting {
 public:
  std::optional<ToolkitBlock> blockContaining(const void *address) const override;
  std::vector<ToolkitBlock> liveBlocks() const override;
  std::uint64_t allocCalls() const override;
  std::uint64_t widgetAllocCalls() const override;
  std::size_t registeredImages() const override;
  std::vector<std::string> misuses() const override;
  void resetQuietly() override;
};

// Lookups are const and return an optional, so a caller has to handle an empty answer before using
// the value. The methods that act on a control or window are non-const and report their outcome
// through DriveResult.
class Zqtools3Panels final : public PanelToolkit {
 public:
  std::vector<ZqWindowID> liveWindows() const override;
  std::optional<ToolkitWindow> window(ZqWindowID window) const override;
  std::optional<ToolkitPane> pane(ZqPaneID pane) const override;
  std::optional<ToolkitComp> comp(ZqCompID comp) const override;
  std::optional<ToolkitImage> image(std::uint32_t id) const override;
  DriveResult dragSlider(ZqCompID slider, std::int32_t position) override;
  DriveResult typeText(ZqCompID field, std::string_view text) override;
  DriveResult pressButton(ZqCompID button) override;
  DriveResult chooseTab(ZqPaneID tabs, std::int32_t index) override;
  DriveResult pressKey(ZqWindowID window, std::int32_t code) override;
  DriveResult closeWindow(ZqWindowID window) override;
  std::vector<std::uint8_t> windowPng(ZqWindowID window, int scale) const override;
};

// liveWaveNames returns strings the caller owns, so a list taken before a wave closes stays
// readable afterwards.
class Zqaudio3Accounting final : public AudioAccounting {
 public:
  std::vector<std::string> liveWaveNames() const override;
  std::vector<AudioMisuse> misuses() const override;
  std::size_t startUps() const override;
  void reset() override;
};

}  // namespace zq::adapter
