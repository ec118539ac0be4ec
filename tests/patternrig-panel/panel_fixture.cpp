/*
 * Runs PatternRig's panel tests on an activated module, with a callback standing in for the person
 * at the panel. openPanel() wraps an instance in a record and hands it to openPanelWith(), which
 * activates the interface and, while the panel is open, passes its embedded value panel to the
 * callback. panelCalls() then reduces the host's trace to the services of interest, in the order
 * they were called.
 */
#include "panel_fixture.hpp"

namespace zq::test {

void PanelTest::SetUp() {
  PatternRigTest::SetUp();
  ASSERT_EQ(activate(), (std::array<int32_t, 3>{0, 0, 0}));
  host.trace().setOn(true);
}

void PanelTest::TearDown() {
  // Value panels left to the host (one whose control was refused) close before the
  // instances they are bound to go.
  for (int kind = 0; kind < 3; ++kind)
    for (void *instance : handler(kind).live()) values.destroyBoundTo(instance);
  PatternRigTest::TearDown();
}

std::int32_t PanelTest::openPanel(int kind, void *instance, const User &user, std::int32_t version) {
  InterfaceRecord record{};
  record.instance = instance;
  return openPanelWith(kind, &record, user, version);
}

std::int32_t PanelTest::openPanelWith(int kind, InterfaceRecord *record, const User &user, std::int32_t version) {
  std::int32_t result = -1;
  panels.whileOpening([&] { result = mod.activate(kInterfaceClasses[kind], kServerNames[kind], record, version); },
                      [&](ZqPanelID panel) {
                        // An empty User is fine: the panel still opens and the activation's result
                        // still comes back.
                        if (user) user(panels.embeddedXPanel(panel));
                      });
  return result;
}

std::vector<std::string> PanelTest::panelCalls() {
  std::vector<std::string> out;
  for (const auto &e : host.trace().entries())
    if (e.service == ZQ_PANEL_SERVICES || e.service == ZQ_XPANEL || e.service == ZQ_TEXTURE_EDITOR)
      out.push_back(e.service + " " + std::to_string(e.slot));
  return out;
}

}  // namespace zq::test
