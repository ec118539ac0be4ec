// The state of one options panel, shared by the service's slots and its drawing.
#pragma once

#include <string>
#include <vector>

#include "zqhost/panels.hpp"

namespace zq {

struct PanelServices::Panel {
  ZqPanelID handle = nullptr;
  std::string title;
  std::vector<PanelControl> controls;
  bool open = false;
  std::int32_t flags = 0;  // of the latest open

  // "panel 3 "Texture Mapping options"", for messages.
  std::string name() const;
};

// The longest title or label read from a module; a longer one is cut there, so a missing
// terminator cannot run the host through memory.
inline constexpr std::size_t kMaxPanelText = 4096;

// A module's text up to its terminator or kMaxPanelText bytes; "" for null.
std::string moduleTitle(const char *text);

}  // namespace zq
