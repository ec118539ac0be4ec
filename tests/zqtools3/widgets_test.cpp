// The widget model: lifetimes, copied texts, bad handles, placement, tabs, values.
#include <cstring>
#include <string>
#include <vector>

#include "toolkit_fixture.hpp"

namespace {

using Widgets = Toolkit;

// A window with a tab pane and a component pane holding one component of each kind.
struct Panel {
  // Plain handles that own nothing. They stay usable as values after the objects are destroyed,
  // which the tests of stale handles rely on.
  ZqWindowID window;
  ZqPaneID tabs, rows;
  ZqCompID button, field, slider;
};

// Panes are attached and components added in a fixed order, tabs before rows and button, field,
// slider, because the tests compare the lists they produce element by element. Sizes, boxes and
// labels are left at their defaults.
Panel MakePanel() {
  Panel p{};
  p.window = WObjCreate(nullptr);
  p.tabs = WPaneCreateTabs(16, 0);
  WPaneSetWindow(p.tabs, p.window);
  p.rows = WPaneCreateComp();
  WPaneSetWindow(p.rows, p.window);
  p.button = WPaneCompAdd(p.rows, ZQ_COMP_BUTTON);
  p.field = WPaneCompAdd(p.rows, ZQ_COMP_TEXT);
  p.slider = WPaneCompAdd(p.rows, ZQ_COMP_SLIDER);
  return p;
}

TEST_F(Widgets, NewObjectsHaveTheirDefaults) {
  Panel p = MakePanel();
  auto w = zqt::InspectWindow(p.window);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, ZQ_WINDOW_DEFAULT_WIDTH);
  EXPECT_EQ(w->height, ZQ_WINDOW_DEFAULT_HEIGHT);
  EXPECT_FALSE(w->open);
  EXPECT_EQ(WObjIsOpen(p.window), 0);
  EXPECT_EQ(w->panes, (std::vector<ZqPaneID>{p.tabs, p.rows}));
  auto rows = zqt::InspectPane(p.rows);
  EXPECT_EQ(rows->kind, zqt::PaneKind::Components);
  EXPECT_EQ(rows->window, p.window);
  EXPECT_EQ(rows->components, (std::vector<ZqCompID>{p.button, p.field, p.slider}));
  auto tabs = zqt::InspectPane(p.tabs);
  EXPECT_EQ(tabs->kind, zqt::PaneKind::Tabs);
  EXPECT_EQ(tabs->style, 16);
  // -1 stands for no marked tab, as the pane has none yet.
  EXPECT_EQ(tabs->selectedTab, -1);
  EXPECT_TRUE(zqt::InspectComp(p.button)->active);
  EXPECT_TRUE(zqt::InspectComp(p.slider)->active);
  EXPECT_FALSE(zqt::InspectComp(p.field)->active) << "a field is read-only until activated";
  EXPECT_TRUE(zqt::InspectComp(p.field)->visible);
  EXPECT_EQ(zqt::LiveWindows(), std::vector<ZqWindowID>{p.window});
  EXPECT_EQ(zqt::LivePanes(), (std::vector<ZqPaneID>{p.tabs, p.rows}));
  EXPECT_EQ(zqt::LiveComps().size(), 3u);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

TEST_F(Widgets, DestroyingAWindowDestroysItsPanesAndComponents) {
  Panel p = MakePanel();
  // A second, identical panel shows that destruction follows ownership: all of its objects must
  // survive, in their original order.
  Panel other = MakePanel();
  WObjDestroy(p.window);
  EXPECT_FALSE(zqt::InspectWindow(p.window));
  EXPECT_FALSE(zqt::InspectPane(p.tabs));
  EXPECT_FALSE(zqt::InspectPane(p.rows));
  EXPECT_FALSE(zqt::InspectComp(p.slider));
  EXPECT_EQ(zqt::LiveWindows(), std::vector<ZqWindowID>{other.window});
  EXPECT_EQ(zqt::LivePanes(), (std::vector<ZqPaneID>{other.tabs, other.rows}));
  EXPECT_EQ(zqt::LiveComps(), (std::vector<ZqCompID>{other.button, other.field, other.slider}));
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

TEST_F(Widgets, DestroyingAPaneDestroysItsComponentsAndLeavesTheWindow) {
  Panel p = MakePanel();
  WPaneDestroy(p.rows);
  // The destroyed pane is also taken off its window's list, so the window keeps no dead handle.
  EXPECT_EQ(zqt::InspectWindow(p.window)->panes, std::vector<ZqPaneID>{p.tabs});
  EXPECT_TRUE(zqt::LiveComps().empty());
  // A new pane may take the old one's slot; the old handle stays dead.
  ZqPaneID again = WPaneCreateComp();
  // The handles differ even if the slot is the same, because a handle also carries a generation.
  EXPECT_NE(again, p.rows);
  EXPECT_FALSE(zqt::InspectPane(p.rows));
  // Destroying null is allowed and goes unreported, while other calls, such as opening a null
  // window, report it.
  WPaneDestroy(nullptr);
  WObjDestroy(nullptr);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// One call to try on a destroyed panel: the name of the test case, the action, and the function
// name the report must give. The actions capture nothing, which is what lets the lambdas convert
// to plain function pointers.
struct StaleUse {
  const char *name;
  void (*use)(const Panel &);
  const char *call;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures in
// place of the struct's raw bytes.
void PrintTo(const StaleUse &c, std::ostream *os) { *os << c.name; }

// The fixture is an ordinary test class, so the parameter interface has to be added for TEST_P to
// work.
class StaleHandles : public Widgets, public ::testing::WithParamInterface<StaleUse> {};

TEST_P(StaleHandles, AreReportedNotDereferenced) {
  Panel p = MakePanel();
  WObjDestroy(p.window);
  // The destruction itself must report nothing, so that the single report counted below comes from
  // the call under test.
  ASSERT_EQ(zqt::ViolationCount(), 0u);
  GetParam().use(p);
  // Exactly one report per call; the assertion also protects the access to the first element that
  // follows.
  ASSERT_EQ(zqt::ViolationCount(), 1u);
  zqt::Violation v = zqt::Violations()[0];
  EXPECT_EQ(v.rule, zqt::Rule::StaleHandle) << v.message;
  EXPECT_EQ(v.call, GetParam().call);
  EXPECT_NE(v.message.find("was destroyed"), std::string::npos) << v.message;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StaleHandles,
    ::testing::Values(
        StaleUse{"SetTitle", [](const Panel &p) { WObjSetTitle(p.window, "x"); }, "WObjSetTitle"},
        StaleUse{"IsOpen", [](const Panel &p) { EXPECT_EQ(WObjIsOpen(p.window), 0); }, "WObjIsOpen"},
        StaleUse{"DestroyAgain", [](const Panel &p) { WObjDestroy(p.window); }, "WObjDestroy"},
        StaleUse{"PaneData", [](const Panel &p) { EXPECT_EQ(WPaneData(p.tabs), nullptr); }, "WPaneData"},
        StaleUse{"PaneDestroy", [](const Panel &p) { WPaneDestroy(p.rows); }, "WPaneDestroy"},
        StaleUse{"CompAdd", [](const Panel &p) { EXPECT_EQ(WPaneCompAdd(p.rows, 100), nullptr); }, "WPaneCompAdd"},
        StaleUse{"InsertTab", [](const Panel &p) { EXPECT_EQ(TabPaneInsertTab(p.tabs, "a", nullptr, -1), -1); },
                 "TabPaneInsertTab"},
        StaleUse{"SetSlider", [](const Panel &p) { ICompSetSlider(p.slider, 3); }, "ICompSetSlider"},
        StaleUse{"TextFlt", [](const Panel &p) { EXPECT_EQ(ICompTextFlt(p.field), 0.0); }, "ICompTextFlt"},
        StaleUse{"GetBox",
                 [](const Panel &p) {
                   // Filled with other values first, so a zero width shows that the call wrote to
                   // the box although the handle was dead.
                   ZqBox box{1, 2, 3, 4, 5, 6};
                   ICompGetBox(p.button, &box);
                   EXPECT_EQ(box.width, 0);
                 },
                 "ICompGetBox"},
        StaleUse{"GetPosition",
                 [](const Panel &p) {
                   // Starts at nines for the same reason: the outputs must be cleared, not left as
                   // they were.
                   int32_t x = 9, y = 9, w = 9, h = 9;
                   WPaneGetPosition(p.rows, &x, &y, &w, &h);
                   EXPECT_EQ(x + y + w + h, 0);
                 },
                 "WPaneGetPosition"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Widgets, DisplayOfADestroyedWindowIsStale) {
  ZqWindowID w = WObjCreate(nullptr);
  // The display has no destroy call of its own here; it dies with its window. Erasing through it
  // is recorded on the window while that lives, and reported as stale afterwards.
  ZqDisplayID d = WObjGetDisplayID(w);
  EXPECT_EQ(zqt::WindowOfDisplay(d), w);
  DispEraseBox(d, 1, 2, 3, 4, 0, 0);
  EXPECT_EQ(zqt::InspectWindow(w)->erased.size(), 1u);
  WObjDestroy(w);
  DispEraseBox(d, 1, 2, 3, 4, 0, 0);
  EXPECT_EQ(Rules(), std::vector<zqt::Rule>{zqt::Rule::StaleHandle});
  EXPECT_EQ(zqt::WindowOfDisplay(d), nullptr);
}

TEST_F(Widgets, ForeignNullAndMixedUpHandlesAreReported) {
  Panel p = MakePanel();
  WObjOpen(nullptr);
  WObjOpen(reinterpret_cast<ZqWindowID>(static_cast<std::uintptr_t>(0x1234)));
  WObjOpen(reinterpret_cast<ZqWindowID>(p.rows));  // a pane passed as a window
  // The reverse direction of mixed-up kinds: a window passed where a component is expected. Its
  // kind is checked as well as its slot.
  ICompSetLabel(reinterpret_cast<ZqCompID>(p.window), "x");
  // A window handle of a slot never used, and one of a generation never given out.
  auto raw = reinterpret_cast<std::uintptr_t>(p.window);
  WObjOpen(reinterpret_cast<ZqWindowID>(raw + 500));
  WObjOpen(reinterpret_cast<ZqWindowID>(raw + (std::uintptr_t{1} << 16)));
  // One rule for each call above, in call order, so adding or moving a call means changing this
  // list too.
  EXPECT_EQ(Rules(),
            (std::vector<zqt::Rule>{zqt::Rule::NullHandle, zqt::Rule::UnknownHandle, zqt::Rule::WrongHandleKind,
                                    zqt::Rule::WrongHandleKind, zqt::Rule::UnknownHandle, zqt::Rule::UnknownHandle}));
  // Several of the bad handles were derived from this window or its pane, and none of them may
  // have opened it.
  EXPECT_FALSE(zqt::InspectWindow(p.window)->open);
}

TEST_F(Widgets, TextsAreCopied) {
  Panel p = MakePanel();
  char text[32];
  std::strcpy(text, "Shapeset Mixer");
  WObjSetTitle(p.window, text);
  std::strcpy(text, "Mouth");
  ICompSetLabel(p.slider, text);
  TabPaneInsertTab(p.tabs, text, nullptr, -1);
  // One buffer served all three texts. Overwriting it would show up in any of them that had kept
  // the pointer.
  std::memset(text, 'Z', sizeof text - 1);
  EXPECT_EQ(zqt::InspectWindow(p.window)->title, "Shapeset Mixer");
  EXPECT_EQ(zqt::InspectComp(p.slider)->label, "Mouth");
  EXPECT_EQ(zqt::InspectPane(p.tabs)->tabs[0].label, "Mouth");
  // A null label is accepted and clears the text.
  ICompSetLabel(p.slider, nullptr);
  EXPECT_EQ(zqt::InspectComp(p.slider)->label, "");
}

TEST_F(Widgets, WindowStateIsKept) {
  int data = 0;
  ZqWindowID w = WObjCreate(&data);
  // Captures nothing, so it converts to a function pointer; converting it again for the comparison
  // below yields the same function.
  auto proc = [](ZqWindowID, void *, int32_t) -> int32_t { return 1; };
  WObjSetSize(w, 457, 86);
  WModFrameType(w, 4);
  WModConfigTag(w, 0x4D4D4958);
  WModKeyEventProc(w, proc);
  WObjOpen(w);
  WObjInvalidate(w);
  // Each call is counted, so two in a row are not merged into one.
  WObjInvalidate(w);
  auto info = zqt::InspectWindow(w);
  EXPECT_EQ(info->width, 457);
  EXPECT_EQ(info->height, 86);
  EXPECT_EQ(info->frameType, 4);
  EXPECT_EQ(info->configTag, 0x4D4D4958u);
  EXPECT_EQ(info->keyProc, static_cast<ZqKeyProc>(proc));
  // The pointer given at creation is handed back unchanged.
  EXPECT_EQ(info->data, &data);
  EXPECT_TRUE(info->open);
  EXPECT_EQ(WObjIsOpen(w), 1);
  EXPECT_EQ(info->invalidations, 2u);
  WObjClose(w);
  EXPECT_EQ(WObjIsOpen(w), 0);
}

TEST_F(Widgets, AutoPlacedPanesFollowTheWindow) {
  Panel p = MakePanel();
  WPaneAutoPosition(p.tabs, 0, 0, 0, 22);
  WPaneSetPosition(p.rows, 0, 24, 455, 554);
  int32_t x, y, w, h;
  WPaneGetPosition(p.rows, &x, &y, &w, &h);
  // Until a pane is auto-placed its position is exactly what was set, whatever the window's size.
  EXPECT_EQ((zqt::Rect{x, y, w, h}), (zqt::Rect{0, 24, 455, 554}));
  WPaneAutoPosition(p.rows, 0, 24, 0, -24);
  WObjSetSize(p.window, 457, 86);
  WPaneGetPosition(p.rows, &x, &y, &w, &h);
  // The width of 0 becomes the window's 457, and the height of -24 becomes 86 - 24 = 62. The tab
  // pane's positive height of 22 stays as it is.
  EXPECT_EQ((zqt::Rect{x, y, w, h}), (zqt::Rect{0, 24, 457, 62}));
  EXPECT_EQ(zqt::InspectPane(p.tabs)->position, (zqt::Rect{0, 0, 457, 22}));
  WObjSetSize(p.window, 657, 599);
  // Resizing places the panes again without another call on them: 599 - 24 = 575.
  EXPECT_EQ(zqt::InspectPane(p.rows)->position, (zqt::Rect{0, 24, 657, 575}));
  auto info = zqt::InspectPane(p.rows);
  EXPECT_TRUE(info->autoPositioned);
  // The model keeps the auto-placement values and the last explicit position apart from the
  // computed one, so neither is lost when the window changes size.
  EXPECT_EQ(info->autoValues, (zqt::Rect{0, 24, 0, -24}));
  EXPECT_EQ(info->setPosition, (zqt::Rect{0, 24, 455, 554}));
  // Outputs the caller does not want may be null.
  WPaneGetPosition(p.rows, nullptr, &y, nullptr, nullptr);
  EXPECT_EQ(y, 24);
}

TEST_F(Widgets, PanesMoveBetweenWindows) {
  Panel p = MakePanel();
  ZqWindowID second = WObjCreate(nullptr);
  // Attaching a pane to another window also detaches it from the first, so it has one owner at a
  // time and is destroyed with that one.
  WPaneSetWindow(p.rows, second);
  EXPECT_EQ(zqt::InspectWindow(p.window)->panes, std::vector<ZqPaneID>{p.tabs});
  EXPECT_EQ(zqt::InspectWindow(second)->panes, std::vector<ZqPaneID>{p.rows});
  WObjDestroy(p.window);
  EXPECT_TRUE(zqt::InspectComp(p.slider)) << "the pane went with the second window";
  WObjDestroy(second);
  EXPECT_TRUE(zqt::LiveComps().empty());
}

TEST_F(Widgets, TabsAreInsertedMarkedAndSelected) {
  Panel p = MakePanel();
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(TabPaneInsertTab(p.tabs, "Brow", &a, -1), 0);
  EXPECT_EQ(TabPaneInsertTab(p.tabs, "Mouth", &b, -1), 1);
  // Inserting the first tab moves the mark from -1 to 0; the second leaves it there.
  EXPECT_EQ(zqt::InspectPane(p.tabs)->selectedTab, 0) << "the first tab is marked";
  TabPaneSelectSet(p.tabs, 1, 0);
  // An index of 0 inserts in front, while -1 appends. Brow moves to 1 and Mouth to 2, so the mark
  // has to go from 1 to 2 to stay on Mouth, and each tab's data pointer moves along with its
  // label.
  EXPECT_EQ(TabPaneInsertTab(p.tabs, "Eyes", &c, 0), 0);
  auto info = zqt::InspectPane(p.tabs);
  ASSERT_EQ(info->tabs.size(), 3u);
  EXPECT_EQ(info->tabs[0].label, "Eyes");
  EXPECT_EQ(info->tabs[2].data, &b);
  EXPECT_EQ(info->selectedTab, 2) << "the mark stays on Mouth";
  // Three tabs have indices 0 to 2, so 3 is just past the end: it is reported and the mark stays
  // where it was.
  TabPaneSelectSet(p.tabs, 3, 0);
  EXPECT_EQ(Rules(), std::vector<zqt::Rule>{zqt::Rule::BadArgument});
  EXPECT_EQ(zqt::InspectPane(p.tabs)->selectedTab, 2);
  EXPECT_EQ(TabPaneInsertTab(p.rows, "x", nullptr, -1), -1) << "not a tab pane";
  EXPECT_EQ(WPaneCompAdd(p.tabs, ZQ_COMP_BUTTON), nullptr) << "tab panes hold no components";
  EXPECT_EQ(WPaneCompAdd(p.rows, 101), nullptr) << "no such kind";
  // The rejected selection and the three failed calls above, one report each.
  EXPECT_EQ(zqt::ViolationCount(zqt::Rule::BadArgument), 4u);
}

TEST_F(Widgets, TabZeroOfAPaneWithoutTabsIsNoChangeAndOtherIndicesAreMisuse) {
  Panel p = MakePanel();
  int called = 0;
  // The pane's data is a counter, so an event sent by mistake would leave a trace.
  WPaneDataSet(p.tabs, &called);
  TabPaneEventFunc(p.tabs, [](void *data, ZqPaneID, int32_t, void *) -> int32_t {
    ++*static_cast<int *>(data);
    return 0;
  });
  // Run both without and with notification, as only the second could send an event.
  for (int32_t notify : {0, 1}) TabPaneSelectSet(p.tabs, 0, notify);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
  EXPECT_EQ(called, 0) << "no change: no event";
  EXPECT_EQ(zqt::InspectPane(p.tabs)->selectedTab, -1);
  // Once index 0 is excepted, an empty pane has no valid index; both neighbours of 0 are reported
  // and leave it unmarked.
  for (int32_t index : {1, -1}) TabPaneSelectSet(p.tabs, index, 0);
  EXPECT_EQ(Rules(), (std::vector<zqt::Rule>{zqt::Rule::BadArgument, zqt::Rule::BadArgument}));
  EXPECT_EQ(zqt::InspectPane(p.tabs)->selectedTab, -1);
}

TEST_F(Widgets, TheCallLogKeepsEachCallNamingAnObjectWhileItIsOn) {
  Panel p = MakePanel();
  zqt::SetCallLog(true);
  WPaneDataSet(p.tabs, nullptr);
  ICompSetVisible(p.slider, 0);
  // A call on a null handle is logged too, so the log tells which calls were made and not which
  // ones succeeded.
  ICompSetVisible(nullptr, 0);
  zqt::SetCallLog(false);
  ICompSetVisible(p.slider, 1);
  // Neither the panel's construction nor the call after switching off appears; entries come in
  // call order with the handle passed.
  EXPECT_EQ(zqt::Calls(), (std::vector<zqt::Call>{
                              {"WPaneDataSet", p.tabs}, {"ICompSetVisible", p.slider}, {"ICompSetVisible", nullptr}}));
  zqt::ClearCalls();
  EXPECT_TRUE(zqt::Calls().empty());
  // The log is switched on again so that only Reset can have turned it off. The slider's handle is
  // dead by the next call, which would still be logged if the log were on.
  zqt::SetCallLog(true);
  zqt::Reset();
  ICompSetVisible(p.slider, 1);
  EXPECT_TRUE(zqt::Calls().empty()) << "Reset turns the log off";
}

TEST_F(Widgets, PaneDataIsKept) {
  Panel p = MakePanel();
  int instance = 0;
  EXPECT_EQ(WPaneData(p.tabs), nullptr);
  WPaneDataSet(p.tabs, &instance);
  EXPECT_EQ(WPaneData(p.tabs), &instance);
}

TEST_F(Widgets, ComponentStateIsKept) {
  Panel p = MakePanel();
  int entry = 0;
  // In order: x 2, y 35, width 320, height 19, label width 120, and a last field that is covered
  // only by the byte comparison below.
  ZqBox box{2, 35, 320, 19, 120, 2};
  ICompSetBox(p.slider, &box);
  ICompSliderSetRange(p.slider, 0, 100, 1);
  ICompSetTrack(p.slider, 1);
  ICompSetUserData(p.slider, &entry);
  auto fn = [](void *, ZqCompID, int32_t, int32_t *) -> int32_t { return 0; };
  ICompSetEventFunc(p.slider, fn);
  ICompButtonSetType(p.button, ZQ_BUTTON_MARKER);
  ICompSetVisible(p.button, 0);
  ICompSetLabel(p.button, "\003(i:1141899264)");
  ZqBox back{};
  ICompGetBox(p.slider, &back);
  EXPECT_EQ(std::memcmp(&back, &box, sizeof box), 0);
  auto s = zqt::InspectComp(p.slider);
  EXPECT_EQ(s->kind, ZQ_COMP_SLIDER);
  EXPECT_EQ(s->pane, p.rows);
  EXPECT_EQ(s->box.labelWidth, 120);
  EXPECT_EQ(s->sliderMax, 100);
  EXPECT_TRUE(s->track);
  EXPECT_EQ(s->userData, &entry);
  // Both sides come from the same captureless lambda, so they are the same function pointer.
  EXPECT_EQ(s->eventFunc, static_cast<ZqCompEventFunc>(fn));
  auto b = zqt::InspectComp(p.button);
  EXPECT_EQ(b->buttonType, ZQ_BUTTON_MARKER);
  EXPECT_FALSE(b->visible);
  // The decimal number in the label is parsed into the image id: 1141899264 is 0x44100000.
  EXPECT_EQ(b->labelImage, std::optional<std::uint32_t>(0x44100000u));
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

TEST_F(Widgets, SliderPositionIsKeptOutsideTheRange) {
  Panel p = MakePanel();
  ICompSliderSetRange(p.slider, 0, 100, 1);
  for (int32_t position : {150, -25, 57}) {
    ICompSetSlider(p.slider, position);
    // The model keeps 150 and -25 unclamped although the range is 0 to 100; stopping the knob at
    // the ends is left to the drawing.
    EXPECT_EQ(zqt::InspectComp(p.slider)->sliderPosition, position);
  }
  // A range whose minimum lies above its maximum is reported as a bad argument.
  ICompSliderSetRange(p.slider, 5, 1, 1);
  EXPECT_EQ(Rules(), std::vector<zqt::Rule>{zqt::Rule::BadArgument});
}

// A field type, the value set, and the text the field must then show.
struct FieldCase {
  int32_t type;
  double value;
  const char *shown;
};

// Names a failing case by its expected text.
void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.shown; }

class TextFields : public Widgets, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(TextFields, ShowTheirValueByType) {
  Panel p = MakePanel();
  const FieldCase &c = GetParam();
  ICompTextSetType(p.field, c.type);
  ICompTextSetFlt(p.field, c.value);
  // Compared exactly: the type affects only the text shown, and the value reads back without
  // rounding.
  EXPECT_EQ(ICompTextFlt(p.field), c.value);
  EXPECT_EQ(zqt::InspectComp(p.field)->text, c.shown);
  EXPECT_EQ(zqt::InspectComp(p.field)->textType, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TextFields,
    ::testing::Values(FieldCase{ZQ_TEXT_DECIMALS(3), 57 * 0.01, "0.570"}, FieldCase{ZQ_TEXT_DECIMALS(3), 1.5, "1.500"},
                      FieldCase{ZQ_TEXT_DECIMALS(3), -0.25, "-0.250"}, FieldCase{ZQ_TEXT_DECIMALS(1), 2.25, "2.2"},
                      FieldCase{ZQ_TEXT_INTEGER, -7.9, "-7"}, FieldCase{ZQ_TEXT_PLAIN, 0.125, "0.125"}));

TEST_F(Widgets, TextFieldIntegerValue) {
  Panel p = MakePanel();
  ICompTextSetType(p.field, 4);
  // An integer goes into the same value that the floating-point calls read, and is shown by the
  // field's type: with three decimals, 0 appears as 0.000.
  ICompTextSetInt(p.field, 0);
  EXPECT_EQ(ICompTextFlt(p.field), 0.0);
  EXPECT_EQ(zqt::InspectComp(p.field)->text, "0.000");
  ICompTextSetInt(p.field, 3);
  EXPECT_EQ(ICompTextFlt(p.field), 3.0);
}

TEST_F(Widgets, KindSpecificCallsOnTheWrongKindAreReported) {
  Panel p = MakePanel();
  ICompSetSlider(p.field, 1);
  ICompTextSetFlt(p.slider, 1.0);
  ICompButtonSetType(p.slider, 1);
  // A read from the wrong kind reports as the writes do and returns 0.0.
  EXPECT_EQ(ICompTextFlt(p.button), 0.0);
  EXPECT_EQ(zqt::ViolationCount(zqt::Rule::BadArgument), 4u);
  // The slider call on the field must not have changed the field's value.
  EXPECT_EQ(zqt::InspectComp(p.field)->textValue, 0.0);
}

TEST_F(Widgets, ResetDestroysEverythingAndOldHandlesStayDead) {
  Panel p = MakePanel();
  zqt::Reset();
  // Set again after the Reset, as the call on the old handle below provokes a report that should
  // stay off stderr.
  zqt::SetViolationEcho(false);
  EXPECT_TRUE(zqt::LiveWindows().empty());
  EXPECT_TRUE(zqt::LivePanes().empty());
  ZqWindowID fresh = WObjCreate(nullptr);
  // Generations must carry on across a Reset. If they started over, the first new window could get
  // the old handle's value, and the old handle would then open it instead of being reported as
  // stale.
  EXPECT_NE(fresh, p.window);
  WObjOpen(p.window);
  EXPECT_EQ(Rules(), std::vector<zqt::Rule>{zqt::Rule::StaleHandle});
}

}  // namespace
