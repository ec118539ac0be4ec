// "ZQPanelServices" on its own, through its table as a module calls it: panels and their
// controls, the embedded value panels they own, opening with the host standing in for the
// user, and the misuse it refuses and records.
#include <gtest/gtest.h>

#include <stdexcept>

#include "zqhost/errors.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/xpanel.hpp"

namespace zq {
namespace {

// create() gets this array without a count, so the zero entry at the end is what closes the list.
const XPanelControl kControls[] = {{1, "Value", ZQ_XCTL_FLOAT}, {0, nullptr, nullptr}};

// Each test gets a host of its own and works through the function table, with the host's own view
// of panels and value panels at hand to check against. Teardown demands that nothing is left alive
// and that every recorded violation was claimed with takeViolations(), so a test that provokes
// misuse must take it.
class PanelServicesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Panels a test left alive go first, and their embedded value panels with them; otherwise the
    // live object check below would count them.
    for (ZqPanelID p : panels.panels()) t.destroy(p);
    EXPECT_TRUE(host.accounting().liveObjects().empty());
    EXPECT_EQ(host.accounting().violations().size(), taken_) << "misuse no test expected";
  }

  // A value panel made as a module makes one, through the looked-up table.
  ZqXPanelID valuePanel() {
    auto *x = static_cast<XPanelFuncs *>(Host::lookupFunction()(ZQ_XPANEL, 0));
    return x->create(ZQ_XPANEL_FORM, kControls);
  }
  // The defaults describe a well-formed control; a null xpanel makes an empty one, and another
  // kind makes one to be refused.
  PanelControlDesc descOf(ZqXPanelID xpanel, std::int32_t kind = ZQ_PANEL_DESC_XPANEL) {
    PanelControlDesc d{};
    d.kind = kind;
    d.xpanel = xpanel;
    return d;
  }
  // The violations recorded since the last take (teardown fails on any not taken).
  std::vector<std::string> takeViolations() {
    // The host's list is only read, never cleared, so taken_ marks how far the test has got. With
    // one violation taken before and two more recorded since, this copies entries 1 and 2 and
    // moves the mark from 1 to 3.
    const auto &all = host.accounting().violations();
    std::vector<std::string> v(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
    taken_ = all.size();
    return v;
  }
  std::size_t taken_ = 0;

  // Must stay ahead of the members below: they are initialised in order of declaration, and each
  // of them is reached through the host.
  Host host;
  PanelServices &panels = host.set<PanelServices>();
  XPanelServices &values = host.set<XPanelServices>();
  const PanelFuncs &t = panels.table();
};

TEST_F(PanelServicesTest, ServiceIsFoundByItsName) { EXPECT_EQ(Host::lookupFunction()(ZQ_PANEL_SERVICES, 0), &t); }

TEST_F(PanelServicesTest, PanelOwnsItsControlsAndTheValuePanelsTheyEmbed) {
  ZqPanelID panel = t.create("Options", &t);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panels.title(panel), "Options");
  ZqXPanelID xp = valuePanel();
  PanelControlDesc desc = descOf(xp);
  ZqControlID control = t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "Values");
  ASSERT_NE(control, nullptr);
  // Clearing the caller's copy after the call shows that the control keeps its own:
  // embeddedXPanel() below must still give xp.
  desc.xpanel = nullptr;  // the description was copied
  ASSERT_EQ(panels.controls(panel).size(), 1u);
  EXPECT_EQ(panels.controls(panel)[0].handle, control);
  EXPECT_EQ(panels.controls(panel)[0].label, "Values");
  EXPECT_EQ(panels.embeddedXPanel(panel), xp);
  EXPECT_EQ(host.accounting().liveCount(ObjectKind::Panel), 1u);
  // One destroy takes both objects, so the value panel needs no destroy of its own once it is
  // embedded.
  t.destroy(panel);
  EXPECT_FALSE(panels.live(panel));
  EXPECT_FALSE(values.live(xp));
  EXPECT_EQ(host.accounting().liveCount(ObjectKind::Panel), 0u);
  EXPECT_EQ(host.accounting().liveCount(ObjectKind::XPanel), 0u);
}

TEST_F(PanelServicesTest, ValuePanelClosedByTheHostFirstIsNotClosedTwice) {
  ZqPanelID panel = t.create("Options", &t);
  ZqXPanelID xp = valuePanel();
  PanelControlDesc desc = descOf(xp);
  t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "Values");
  // The embedded value panel goes before its owner. The panel's destroy must then notice that it
  // is no longer live, since a second release would show up as a violation.
  EXPECT_TRUE(values.destroy(xp));
  t.destroy(panel);
  EXPECT_TRUE(host.accounting().violations().empty());
}

// One way to get a control refused. A refusal always gives null; violation tells whether the host
// also records it as misuse.
struct Refusal {
  const char *name;
  const char *controlClass;
  bool withDesc;
  std::int32_t kind;
  int xpanel;  // 0 null, 1 a live one, 2 one that is not live, 3 one another control holds
  bool violation;
};

class ControlRefusalTest : public PanelServicesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ControlRefusalTest, ControlThatDoesNotFitIsRefused) {
  const Refusal &c = GetParam();
  ZqPanelID panel = t.create("Options", &t);
  // The panel already holds one good control, which gives case 3 a value panel that is taken and
  // lets the size check show that the refused control left no trace.
  ZqXPanelID held = valuePanel();
  PanelControlDesc first = descOf(held);
  ASSERT_NE(t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &first, "First"), nullptr);
  ZqXPanelID xp = nullptr;
  if (c.xpanel == 1) xp = valuePanel();
  // A made-up handle that create() did not give out; the host has to recognise it as not live
  // without following it.
  if (c.xpanel == 2) xp = reinterpret_cast<ZqXPanelID>(0x10);
  if (c.xpanel == 3) xp = held;
  PanelControlDesc desc = descOf(xp, c.kind);
  EXPECT_EQ(t.addControl(panel, c.controlClass, c.withDesc ? &desc : nullptr, "Second"), nullptr);
  EXPECT_EQ(panels.controls(panel).size(), 1u);
  // Taking the violations here also claims them, so teardown accepts the expected ones.
  EXPECT_EQ(takeViolations().empty(), !c.violation);
  // A refused control does not take over its value panel, which therefore still belongs to the
  // test. Without this destroy, teardown would find it alive.
  if (c.xpanel == 1) values.destroy(xp);
}

// A class the host does not know, or a null one, is turned down quietly. With the right class, a
// missing description, another kind, a dead value panel or one already embedded is recorded too.
INSTANTIATE_TEST_SUITE_P(Cases, ControlRefusalTest,
                         ::testing::Values(Refusal{"UnknownClass", "Slider", true, 20, 1, false},
                                           Refusal{"NullClass", nullptr, true, 20, 1, false},
                                           Refusal{"NoDescription", ZQ_PANEL_CTL_XPANEL, false, 20, 1, true},
                                           Refusal{"OtherKind", ZQ_PANEL_CTL_XPANEL, true, 19, 1, true},
                                           Refusal{"DeadValuePanel", ZQ_PANEL_CTL_XPANEL, true, 20, 2, true},
                                           Refusal{"EmbeddedTwice", ZQ_PANEL_CTL_XPANEL, true, 20, 3, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PanelServicesTest, EmptyControlIsTaken) {
  ZqPanelID panel = t.create("Options", &t);
  // A null value panel is a valid, empty control, unlike a handle that is not live, which is
  // refused.
  PanelControlDesc desc = descOf(nullptr);
  EXPECT_NE(t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "Empty"), nullptr);
  EXPECT_EQ(panels.embeddedXPanel(panel), nullptr);
}

TEST_F(PanelServicesTest, CallsWithADeadPanelAreRecorded) {
  ZqPanelID panel = t.create("Options", &t);
  t.destroy(panel);
  PanelControlDesc desc = descOf(nullptr);
  EXPECT_EQ(t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "Late"), nullptr);
  EXPECT_EQ(t.open(panel, ZQ_PANEL_OPEN_MODAL), 0);
  t.destroy(panel);
  t.destroy(nullptr);  // nothing
  // Adding and opening give one violation each and the repeated destroy gives two, which makes
  // four; destroying null adds none.
  EXPECT_EQ(takeViolations().size(), 3u + 1u) << "add, open, destroy twice (and its release)";
  // The host's own accessors throw for a dead panel, whereas the table's calls answer null or 0
  // and record.
  EXPECT_THROW(panels.title(panel), HostError);
}

TEST_F(PanelServicesTest, CreateHandedAnotherTableIsRecorded) {
  // The copy has the same functions but another address, so it is the address that create()
  // compares. The panel is made all the same, and only the violation tells.
  PanelFuncs copy = t;
  ZqPanelID panel = t.create("Options", &copy);
  EXPECT_NE(panel, nullptr);
  EXPECT_EQ(takeViolations().size(), 1u);
}

TEST_F(PanelServicesTest, ModalOpenRunsTheUserAndReturnsClosed) {
  ZqPanelID panel = t.create("Options", &t);
  ZqXPanelID xp = valuePanel();
  PanelControlDesc desc = descOf(xp);
  t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "Values");
  std::vector<ZqPanelID> seen;
  bool openInside = false;
  std::int32_t result = -1;
  // A modal open returns only after the user callback has run. The callback sees the panel open,
  // and by the time result is set the panel is closed again.
  panels.whileOpening([&] { result = t.open(panel, ZQ_PANEL_OPEN_MODAL | ZQ_PANEL_OPEN_BUTTONS); },
                      [&](ZqPanelID p) {
                        seen.push_back(p);
                        openInside = panels.isOpen(p);
                      });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen, std::vector<ZqPanelID>{panel});
  EXPECT_TRUE(openInside);
  EXPECT_FALSE(panels.isOpen(panel));
  // The openings list keeps the flags, title and value panel of each open, so they can be checked
  // after the panel has closed.
  ASSERT_EQ(panels.openings().size(), 1u);
  EXPECT_EQ(panels.openings()[0].flags, 6);
  EXPECT_EQ(panels.openings()[0].xpanel, xp);
  EXPECT_EQ(panels.openings()[0].title, "Options");
}

TEST_F(PanelServicesTest, OpenWithoutModalStaysOpenUntilClosed) {
  ZqPanelID panel = t.create("Options", &t);
  EXPECT_EQ(t.open(panel, 0), 1);
  EXPECT_TRUE(panels.isOpen(panel));
  // A second open of an open panel answers 0 and records a violation, while the second close
  // further down only answers false; teardown would fail if that one were recorded as well.
  EXPECT_EQ(t.open(panel, 0), 0) << "already open";
  EXPECT_EQ(takeViolations().size(), 1u);
  EXPECT_TRUE(panels.close(panel));
  EXPECT_FALSE(panels.isOpen(panel));
  EXPECT_FALSE(panels.close(panel));
}

// The user's exception cannot cross the module's open call: it is held until the body
// has finished, then thrown to the caller; the handler before is back in place.
TEST_F(PanelServicesTest, UserFailureIsHeldUntilTheBodyReturns) {
  ZqPanelID panel = t.create("Options", &t);
  std::vector<std::string> road;
  int outerCalls = 0;
  panels.whileOpening(
      [&] {
        // The inner call replaces the outer user for its own body only. Its exception comes out
        // here, after that body has run to its end.
        EXPECT_THROW(panels.whileOpening(
                         [&] {
                           road.push_back(std::to_string(t.open(panel, ZQ_PANEL_OPEN_MODAL)));
                           road.push_back("after open");
                         },
                         [&](ZqPanelID) {
                           road.push_back("user");
                           throw std::runtime_error("user gave up");
                         }),
                     std::runtime_error);
        // Runs with the outer user back in place, which accounts for the single outer call counted
        // below.
        t.open(panel, ZQ_PANEL_OPEN_MODAL);
      },
      [&](ZqPanelID) { ++outerCalls; });
  // The order is the proof: the user throws first, open still returns 1 to the body, and the body
  // goes on to its last line before the exception surfaces.
  EXPECT_EQ(road, (std::vector<std::string>{"user", "1", "after open"}));
  EXPECT_EQ(outerCalls, 1);
  EXPECT_FALSE(panels.isOpen(panel));
  t.open(panel, ZQ_PANEL_OPEN_MODAL);  // no handler now: nothing runs
  EXPECT_EQ(outerCalls, 1);
}

TEST_F(PanelServicesTest, RefusalsOnRequestAreOneShot) {
  // Each request spoils just the next call: the first create and the first control fail, and the
  // same calls repeated succeed. A refusal asked for in this way is not misuse, so nothing is
  // recorded.
  panels.refuseNextCreate();
  EXPECT_EQ(t.create("Options", &t), nullptr);
  ZqPanelID panel = t.create("Options", &t);
  ASSERT_NE(panel, nullptr);
  panels.refuseNextControl();
  PanelControlDesc desc = descOf(nullptr);
  EXPECT_EQ(t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "A"), nullptr);
  EXPECT_NE(t.addControl(panel, ZQ_PANEL_CTL_XPANEL, &desc, "B"), nullptr);
  EXPECT_TRUE(host.accounting().violations().empty());
}

}  // namespace
}  // namespace zq
