// "ZQPanelServices", the host's option panels, headless and drivable. A module creates a
// titled panel, adds controls (an "XPanelControl" embeds one of its "ZQXPanel" value
// panels) and opens it. The host stands in for the user: an open handler is called while
// a panel is open, and reaches the embedded value panel to edit values and press buttons
// through XPanelServices. A modal open returns to the module once the handler is done.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zq_panels.h"
#include "zqhost/host.hpp"
#include "zqhost/xpanel.hpp"

namespace zq {

// One control of an options panel, as the host keeps it.
struct PanelControl {
  ZqControlID handle = nullptr;
  std::string controlClass;  // "XPanelControl"
  std::string label;
  ZqXPanelID xpanel = nullptr;  // the embedded value panel, or null for an empty one
};

// One call of open, as it happened.
struct PanelOpening {
  ZqPanelID panel = nullptr;
  std::string title;
  std::int32_t flags = 0;
  ZqXPanelID xpanel = nullptr;  // the first embedded value panel at that time, or null
};

class PanelServices final : public ServiceSet {
 public:
  PanelServices();
  ~PanelServices() override;
  void install(Host &host) override;

  // The table behind "ZQPanelServices".
  const PanelFuncs &table() const { return table_; }

  // Live panels, oldest first.
  std::vector<ZqPanelID> panels() const;
  bool live(ZqPanelID panel) const;
  // True from open until a modal open returns (or, without ZQ_PANEL_OPEN_MODAL, until the
  // panel is destroyed or closed).
  bool isOpen(ZqPanelID panel) const;
  // These throw HostError for a panel that is not live.
  std::string title(ZqPanelID panel) const;
  std::vector<PanelControl> controls(ZqPanelID panel) const;
  // The value panel embedded by the panel's first "XPanelControl", or null.
  ZqXPanelID embeddedXPanel(ZqPanelID panel) const;
  // Every open call so far, oldest first.
  const std::vector<PanelOpening> &openings() const { return openings_; }

  // The user's side of an open panel: called with the panel (open, live, its controls
  // added) from inside the module's open call, before a modal open returns.
  using OpenHandler = std::function<void(ZqPanelID panel)>;

  // Runs `body` (typically an interface activation) with `handler` standing in for the
  // user of every panel opened meanwhile, then puts the previous handler back. The handler
  // runs inside the module's call, which an exception must not cross: one thrown by the
  // handler is held, the module's call finishes, and the first one held is rethrown here
  // once `body` has returned.
  void whileOpening(const std::function<void()> &body, OpenHandler handler);

  // The user closes a panel opened without ZQ_PANEL_OPEN_MODAL. False when it was not open.
  bool close(ZqPanelID panel);

  // The panel as lines of text: its title, each control, and each embedded value panel
  // (XPanelServices::text) indented under its control.
  std::string text(ZqPanelID panel) const;
  // The panel as a window: a title bar over its controls, each embedded value panel drawn
  // as XPanelServices::render draws it.
  RgbImage render(ZqPanelID panel) const;
  // Writes render() as a PNG file; throws HostError naming the file when it cannot.
  void writePng(ZqPanelID panel, const std::filesystem::path &path) const;

  // Fault injection: the next create, or the next add control, gives null.
  void refuseNextCreate() { refuseNextCreate_ = true; }
  void refuseNextControl() { refuseNextControl_ = true; }

  struct Panel;  // one panel's state

 private:
  friend struct PanelCalls;
  Panel *find(ZqPanelID panel) const;
  Panel &need(ZqPanelID panel) const;
  // The panel one of whose controls embeds that value panel, or null.
  const Panel *embedder(ZqXPanelID xpanel) const;

  PanelFuncs table_{};
  Host *host_ = nullptr;
  // Index id - 1; a destroyed panel leaves its slot empty and its id is never given again.
  std::vector<std::unique_ptr<Panel>> slots_;
  std::vector<PanelOpening> openings_;
  OpenHandler handler_;
  std::exception_ptr held_;
  std::uintptr_t controlSerial_ = 0;
  bool refuseNextCreate_ = false;
  bool refuseNextControl_ = false;
};

// Opens an interface on an instance as a user asking for its panel: activates the
// module's server of `interfaceClass` and `serverName` with the instance in slot 0 of
// `record`, which holds what the server set afterwards. An interface may instead show its
// own options panel through "ZQPanelServices" while it is activated, embedding its value
// panel there: `onEmbedded` is called (options panel, embedded value panel) for each such
// panel while it is open, before the server returns (without `onEmbedded` whoever
// stands in for the user already does). Gives the activation's result; throws HostError
// when the module has no such server.
class Module;
using EmbeddedPanelHandler = std::function<void(ZqPanelID options, ZqXPanelID embedded)>;
std::int32_t openInterface(Host &host, const Module &module, std::string_view interfaceClass,
                           std::string_view serverName, void *instance, InterfaceRecord &record,
                           const EmbeddedPanelHandler &onEmbedded = {});

}  // namespace zq
