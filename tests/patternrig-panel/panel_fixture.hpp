// PatternRig loaded into a fresh host with its handlers activated, and its interface run
// with the host standing in for the user of the options panel it opens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pattern_fixture.hpp"
#include "texture_driver.h"
#include "zqhost/errors.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/xpanel.hpp"

namespace zq::test {

inline constexpr const char *kInterfaceClasses[3] = {ZQ_CLASS_CHANNEL_INTERFACE, ZQ_CLASS_ITEM_MOTION_INTERFACE,
                                                     ZQ_CLASS_IMAGE_FILTER_INTERFACE};
inline constexpr const char *kEditorClients[3] = {"TextureChannel", "TextureMotion", "TextureFilter"};

inline TextureDriver &driverOf(void *instance) { return *static_cast<TextureDriver *>(instance); }

class PanelTest : public PatternRigTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The user of an open options panel, given its embedded value panel (null when none).
  using User = std::function<void(ZqXPanelID)>;

  // Activates kind's interface for the instance, version 4 unless told otherwise, with
  // `user` called while the options panel is open. Gives the activation's result.
  std::int32_t openPanel(int kind, void *instance, const User &user = {}, std::int32_t version = ZQ_HOST_VERSION);
  // The same with the record to hand over.
  std::int32_t openPanelWith(int kind, InterfaceRecord *record, const User &user = {},
                             std::int32_t version = ZQ_HOST_VERSION);

  // Service calls traced since the last clear, as "service slot" strings, of the services
  // the panel uses.
  std::vector<std::string> panelCalls();
  // The traced calls of one service and slot.
  std::vector<TraceEntry> calls(const char *service, int slot) { return host.trace().of(service, slot); }

  PanelServices &panels = host.set<PanelServices>();
  XPanelServices &values = host.set<XPanelServices>();
  TextureEditorServices &editor = host.set<TextureEditorServices>();
};

// A traced argument or result as an address.
inline const void *addressOf(const TraceValue &v) {
  if (const auto *p = std::get_if<const void *>(&v)) return *p;
  return nullptr;
}

}  // namespace zq::test
