// The toolkit as the host sees it through the interface the adapter registers: a window
// built with the toolkit's own calls reads back as built, the person's actions go through
// the toolkit's driving functions, and each refusal keeps the toolkit's reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zqhost/panel_toolkit.hpp"
#include "zqhost/platform.hpp"
#include "zqtools3_inspect.h"

namespace {

// Builds one small window with the toolkit's own calls, then reads it and acts on it through the
// host-side interface, comparing the two views. The fixture makes a tab pane and a component pane
// afresh for each case and keeps their handles. Both event functions add to this one counter, so a
// case can tell how many actions reached a handler and, from the returned count, which call a
// result came from. The cases cover reading back, accepted actions, refusals and a handle used
// after its window is destroyed.
int heard = 0;
int32_t onComp(void *, ZqCompID, int32_t, int32_t *) { return ++heard; }
int32_t onTab(void *, ZqPaneID, int32_t, void *) { return ++heard; }

class HostToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Most cases leave their window undestroyed, and one makes a misuse report on purpose.
    // Resetting before and after a case keeps these out of the next one's counts.
    zq::toolkitAccounting().resetQuietly();
    heard = 0;
    window = WObjCreate(nullptr);
    WObjSetTitle(window, "Rows");
    WObjSetSize(window, 200, 120);
    // Panes are read back in the order they are attached to the window, so the tab pane has to
    // come before the component pane.
    tabs = WPaneCreateTabs(16, 0);
    WPaneSetWindow(tabs, window);
    TabPaneEventFunc(tabs, onTab);
    TabPaneInsertTab(tabs, "Mouth", nullptr, -1);
    TabPaneInsertTab(tabs, "Brow", nullptr, -1);
    rows = WPaneCreateComp();
    WPaneSetWindow(rows, window);
    WPaneSetPosition(rows, 0, 20, 200, 100);
    slider = add(ZQ_COMP_SLIDER, "Open", {10, 30, 80, 12, 30, 0});
    ICompSliderSetRange(slider, 0, 50, 5);
    field = add(ZQ_COMP_TEXT, "", {100, 30, 40, 12, 0, 0});
    // The field called `inactive` is left without this call and is expected to read back as not
    // active.
    ICompSetActive(field, 1);
    button = add(ZQ_COMP_BUTTON, "Reset", {10, 50, 40, 12, 0, 0});
    hidden = add(ZQ_COMP_BUTTON, "Later", {60, 50, 40, 12, 0, 0});
    ICompSetVisible(hidden, 0);
    inactive = add(ZQ_COMP_TEXT, "", {100, 50, 40, 12, 0, 0});
    WObjOpen(window);
  }
  void TearDown() override { zq::toolkitAccounting().resetQuietly(); }

  // Adds to `rows`, which must therefore exist first. The order of calls matters too, because the
  // component list is compared in the order added.
  ZqCompID add(int32_t kind, const char *label, ZqBox box) {
    ZqCompID c = WPaneCompAdd(rows, kind);
    ICompSetLabel(c, label);
    ICompSetBox(c, &box);
    ICompSetEventFunc(c, onComp);
    return c;
  }

 public:  // for the cases' actions
  // The case table's lambdas sit in a class derived from this one and reach these through a plain
  // HostToolkit reference, which C++ does not allow for protected members.
  zq::PanelToolkit &toolkit = zq::panelToolkit();
  ZqWindowID window{};
  ZqPaneID tabs{}, rows{};
  ZqCompID slider{}, field{}, button{}, hidden{}, inactive{};
};

TEST_F(HostToolkit, ReadsTheWindowAsBuilt) {
  ASSERT_TRUE(zq::platformRegistered());
  EXPECT_EQ(toolkit.liveWindows(), std::vector<ZqWindowID>{window});
  const auto w = toolkit.window(window);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, "Rows");
  EXPECT_EQ(w->width, 200);
  EXPECT_EQ(w->height, 120);
  EXPECT_TRUE(w->open);
  EXPECT_EQ(w->panes, (std::vector<ZqPaneID>{tabs, rows}));

  const auto t = toolkit.pane(tabs);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, zq::ToolkitPaneKind::Tabs);
  EXPECT_EQ(t->tabs, (std::vector<std::string>{"Mouth", "Brow"}));
  const auto r = toolkit.pane(rows);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, zq::ToolkitPaneKind::Components);
  EXPECT_EQ(r->window, window);
  EXPECT_EQ(r->position, (zq::ToolkitRect{0, 20, 200, 100}));
  EXPECT_EQ(r->components, (std::vector<ZqCompID>{slider, field, button, hidden, inactive}));

  const auto s = toolkit.comp(slider);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, ZQ_COMP_SLIDER);
  EXPECT_EQ(s->label, "Open");
  EXPECT_EQ(s->box.x, 10);
  EXPECT_EQ(s->box.labelWidth, 30);
  EXPECT_EQ(s->sliderMax, 50);
  EXPECT_EQ(s->sliderStep, 5);
  EXPECT_FALSE(toolkit.comp(hidden)->visible);
  EXPECT_FALSE(toolkit.comp(inactive)->active);
}

TEST_F(HostToolkit, DrivesThroughTheToolkitAndReadsTheResultBack) {
  const auto dragged = toolkit.dragSlider(slider, 33);
  EXPECT_EQ(dragged.status, zq::DriveStatus::Called);
  EXPECT_EQ(dragged.result, 1);
  // 33 is 6.6 steps of 5 from 0, so it goes to the nearest step, 7 * 5 = 35; cutting off the
  // fraction would give 30.
  EXPECT_EQ(toolkit.comp(slider)->sliderPosition, 35) << "held to the slider's steps";
  EXPECT_TRUE(toolkit.typeText(field, "0.25").tookPlace());
  EXPECT_EQ(toolkit.comp(field)->text, "0.25");
  EXPECT_TRUE(toolkit.chooseTab(tabs, 1).tookPlace());
  EXPECT_EQ(toolkit.pane(tabs)->selectedTab, 1);
  EXPECT_TRUE(toolkit.pressButton(button).tookPlace());
  // One call each for the drag, the typing, the tab and the button; building the window in SetUp
  // added none.
  EXPECT_EQ(heard, 4);
  EXPECT_FALSE(toolkit.windowPng(window, 1).empty());
}

TEST_F(HostToolkit, KeepsTheToolkitsReasonForARefusal) {
  struct Case {
    const char *what;
    // A plain function pointer holds only lambdas that capture nothing, so the fixture is passed
    // in as an argument.
    zq::DriveResult (*act)(HostToolkit &);
    zq::DriveStatus status;
    const char *said;
  };
  // The rows run in order on one window. Closing it must come second to last: the earlier refusals
  // need it open, and the final row needs it closed. With two tabs the valid indexes are 0 and 1,
  // so 2 is the first one refused.
  const Case cases[] = {
      {"typing into a slider", [](HostToolkit &f) { return f.toolkit.typeText(f.slider, "1"); },
       zq::DriveStatus::WrongKind, "wrong kind"},
      {"a hidden button", [](HostToolkit &f) { return f.toolkit.pressButton(f.hidden); }, zq::DriveStatus::Hidden,
       "hidden"},
      {"an inactive field", [](HostToolkit &f) { return f.toolkit.typeText(f.inactive, "1"); },
       zq::DriveStatus::Inactive, "inactive"},
      {"a tab past the last", [](HostToolkit &f) { return f.toolkit.chooseTab(f.tabs, 2); },
       zq::DriveStatus::OutOfRange, "out of range"},
      {"a key with no key procedure", [](HostToolkit &f) { return f.toolkit.pressKey(f.window, 'a'); },
       zq::DriveStatus::NoFunction, "no event function"},
      {"a pane as a component",
       [](HostToolkit &f) { return f.toolkit.pressButton(reinterpret_cast<ZqCompID>(f.rows)); },
       zq::DriveStatus::BadHandle, "bad handle"},
      {"closing the window", [](HostToolkit &f) { return f.toolkit.closeWindow(f.window); }, zq::DriveStatus::Done,
       "done"},
      {"a slider of a closed window", [](HostToolkit &f) { return f.toolkit.dragSlider(f.slider, 1); },
       zq::DriveStatus::WindowClosed, "window closed"},
  };
  for (const Case &c : cases) {
    const zq::DriveResult r = c.act(*this);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_STREQ(zq::toString(r.status), c.said) << c.what;
    // The cast carries the number across, so this fails if the host's and the toolkit's enums stop
    // matching in value for a status listed here.
    EXPECT_STREQ(zqt::DriveStatusName(static_cast<zqt::DriveStatus>(r.status)), c.said)
        << c.what << ": the host says what the toolkit says";
  }
  EXPECT_EQ(heard, 0) << "no refused action reaches the module";
  EXPECT_FALSE(toolkit.window(window)->open);
}

TEST_F(HostToolkit, SeesTheToolkitsMisuseReports) {
  WObjDestroy(window);
  // Destroying an open window is not itself misuse, so the single report found below can only come
  // from the call that follows.
  EXPECT_TRUE(zq::toolkitAccounting().misuses().empty());
  ICompSetVisible(slider, 1);  // a component of a destroyed window
  const auto misuses = zq::toolkitAccounting().misuses();
  ASSERT_EQ(misuses.size(), 1u);
  EXPECT_NE(misuses[0].find("ICompSetVisible"), std::string::npos) << misuses[0];
  EXPECT_FALSE(toolkit.comp(slider)) << "a stale handle reads as nothing";
}

}  // namespace
