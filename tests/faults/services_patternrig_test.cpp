// PatternRig through the loaded module with each host service it uses after activation
// giving null in turn, for each of its three drivers: the texture its create asks for, the
// options panel, the value panel embedded in it and the control that embeds it. Each path
// creates, evaluates, saves and reloads, opens the panel, and destroys; nothing may be left
// after the module's unload (the fixture's teardown) and nothing misused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "campaign.hpp"
#include "panel_fixture.hpp"

namespace {

using zq::test::PanelTest;

struct Fault {
  const char *name;
  std::function<void(zq::Host &)> beforeCreate;  // may be empty
  std::function<void(zq::Host &)> beforeOpen;    // may be empty
};

const std::vector<Fault> &faults() {
  static const std::vector<Fault> table = {
      {"the texture create gives null", [](zq::Host &h) { h.set<zq::TextureServices>().failCreates(1); }, {}},
      {"the options panel refused", {}, [](zq::Host &h) { h.set<zq::PanelServices>().refuseNextCreate(); }},
      {"the value panel refused", {}, [](zq::Host &h) { h.set<zq::XPanelServices>().refuseNextCreate(); }},
      {"the embedding control refused", {}, [](zq::Host &h) { h.set<zq::PanelServices>().refuseNextControl(); }},
  };
  return table;
}

constexpr int kKinds = 3;

class PatternRigServiceFaults : public PanelTest, public ::testing::WithParamInterface<int> {
 protected:
  int kind() const { return GetParam() % kKinds; }
  const Fault &fault() const { return faults()[GetParam() / kKinds]; }

  void exercise(void *instance) {
    switch (kind()) {
      case KIND_CHANNEL: channel(instance, 0.5, 1.0, 12); break;
      case KIND_MOTION: motion(instance, {1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, 0.5); break;
      default: filter(instance, zq::Image(4, 3, 0.2f, 0.4f, 0.6f), 12); break;
    }
    EXPECT_NE(describe(kind(), instance), nullptr);
    load(kind(), instance, save(kind(), instance));
  }
};

TEST_P(PatternRigServiceFaults, NoCrashNothingLeft) {
  SCOPED_TRACE(std::string(fault().name) + ", " + zq::test::kServerNames[kind()]);
  if (fault().beforeCreate) fault().beforeCreate(host);
  void *instance = create(kind());
  if (!instance) {
    zq::faults::pathsRun()["PatternRig: a host service gives null"] += 1;
    return;  // refused: the teardown checks nothing was left
  }
  exercise(instance);
  if (fault().beforeOpen) fault().beforeOpen(host);
  openPanel(kind(), instance, [&](ZqXPanelID vp) {
    if (vp) {
      EXPECT_FALSE(values.controls(vp).empty());
    }
  });
  exercise(instance);  // the instance still works after its panel failed
  values.destroyBoundTo(instance);
  destroy(kind(), instance);
  zq::faults::pathsRun()["PatternRig: a host service gives null"] += 1;
}

std::string caseName(const ::testing::TestParamInfo<int> &info) {
  static const char *const faultNames[] = {"TextureNull", "OptionsPanelRefused", "ValuePanelRefused", "ControlRefused"};
  static const char *const kinds[] = {"Channel", "Motion", "Filter"};
  return std::string(faultNames[info.param / kKinds]) + "_" + kinds[info.param % kKinds];
}

INSTANTIATE_TEST_SUITE_P(EachFaultEachDriver, PatternRigServiceFaults,
                         ::testing::Range(0, static_cast<int>(faults().size()) * kKinds), caseName);

}  // namespace
