// Opening the mixer panel: the window, its tabs, its size, its rows and what they show,
// refreshing at a new time, reopening, and what a long name or a rebuilt catalogue does.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "panel_fixture.hpp"

namespace blendrig::panel::test {
namespace {

// Gives count names that each form a group of their own: numbered("G", 3) yields "G0.m", "G1.m"
// and "G2.m". The size cases use it to raise the group count while the widest group stays at one
// morph.
std::vector<std::string> numbered(const std::string &prefix, int count, const std::string &separator = ".") {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i) + separator + "m");
  return out;
}

// The counterpart of numbered: all names share one group, so groupOf("Face", 3) yields "Face.m0",
// "Face.m1" and "Face.m2". This raises the row count and leaves the group count at one.
std::vector<std::string> groupOf(const std::string &group, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(group + ".m" + std::to_string(i));
  return out;
}

using Build = PanelTest;

// Creating the mixer must not make a window; the first open does. The window's data pointer is the
// panel, not the mixer, whereas the tab pane and the two bottom buttons carry the mixer itself.
TEST_F(Build, TheWindowIsMadeOnceWithItsTagFrameTypeKeyProcedureAndTitle) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open", "Mouth.Smile"}));
  ASSERT_EQ(window(mixer), nullptr) << "no window before the first open";
  open(mixer);
  zqt::WindowInfo w = windowInfo(mixer);
  EXPECT_TRUE(w.open);
  EXPECT_EQ(w.title, "Shapeset Mixer  v 1.28   Head");
  EXPECT_EQ(w.configTag, 0x4D4D4958u);
  EXPECT_EQ(w.frameType, 4);
  EXPECT_NE(w.keyProc, nullptr);
  EXPECT_EQ(w.data, mixer->panel);
  EXPECT_EQ(zqt::LiveWindows().size(), 1u);
}

// One set of map names and the tab labels expected for it, in order. The name becomes the test's
// suffix, so it must be unique within the suite and hold only characters GoogleTest accepts there.
struct TabCase {
  const char *name;
  std::vector<std::string> maps;
  std::vector<std::string> tabs;
};

class Tabs : public PanelTest, public ::testing::WithParamInterface<TabCase> {};

// The tab pane must exist even when no tab is expected, because the ASSERT on it runs for every
// case. Names without a separator get a tab only when another group stands beside them.
TEST_P(Tabs, OneTabPerGroupButNoneForTheNamesWithoutSeparator) {
  MixerInstance *mixer = create(addObject("Head", GetParam().maps));
  open(mixer);
  EXPECT_EQ(tabs(mixer), GetParam().tabs);
  auto pane = zqt::InspectPane(mixer->panel->tabPane);
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->data, mixer);
  EXPECT_EQ(pane->autoValues, (zqt::Rect{0, 0, 0, 22}));
  EXPECT_EQ(pane->style, 16);
  // Each tab carries the first entry of its group, so tab order and group numbering must agree.
  // With no tabs the loop does nothing, and the label comparison above is what checks the count.
  for (std::size_t t = 0; t < pane->tabs.size(); ++t)
    EXPECT_EQ(pane->tabs[t].data, mixer->entries[firstOfGroup(mixer, int32_t(t))]);
}

// "Miscellaneous.Sad" and plain "Blink" land in the same group, so together they still give no
// tab. An empty group name is a real group with an empty label, and "Eye:Left.Shut" is grouped
// under "Eye", cut at the colon and not at the dot.
INSTANTIATE_TEST_SUITE_P(
    Panel, Tabs,
    ::testing::Values(TabCase{"OnlyMiscellaneous", {"Blink", "Smile"}, {}},
                      TabCase{"ExplicitMiscellaneous", {"Miscellaneous.Sad", "Blink"}, {}},
                      TabCase{"OneNamedGroup", {"Mouth.Open", "Mouth.Smile"}, {"Mouth"}},
                      TabCase{"MiscellaneousAndANamedGroup", {"Blink", "Mouth.Open"}, {"Miscellaneous", "Mouth"}},
                      TabCase{"EmptyGroupName", {".Smile"}, {""}},
                      TabCase{"ThreeGroups", {"Brow.Up", "Mouth.Open", "Eye:Left.Shut"}, {"Brow", "Mouth", "Eye"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Map names with the outer window size they must lead to. Only the group count and the size of the
// largest group matter here, not the names themselves.
struct SizeCase {
  const char *name;
  std::vector<std::string> maps;
  int width, height;
};

class Sizes : public PanelTest, public ::testing::WithParamInterface<SizeCase> {};

// The row pane follows the window's width, less 2, but its last position value stays 554 in every
// case, even when the window is only 86 high.
TEST_P(Sizes, WidthFollowsTheGroupCountAndHeightTheWidestGroup) {
  MixerInstance *mixer = create(addObject("Head", GetParam().maps));
  open(mixer);
  zqt::WindowInfo w = windowInfo(mixer);
  EXPECT_EQ(w.width, GetParam().width);
  EXPECT_EQ(w.height, GetParam().height);
  auto rows = zqt::InspectPane(mixer->panel->rowPane);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->setPosition, (zqt::Rect{0, 24, GetParam().width - 2, 554}));
  EXPECT_EQ(rows->autoValues, (zqt::Rect{0, 24, 0, -24}));
}

// Width is 457 up to 16 groups and grows by 200 at the 17th and again at the 27th, so the cases
// sit on both sides of each step. Height fits 59 + 27 per row: 86 for one row, 140 for three, 599
// for twenty.
INSTANTIATE_TEST_SUITE_P(Panel, Sizes,
                         ::testing::Values(SizeCase{"OneGroupOneRow", {"Blink"}, 457, 86},
                                           SizeCase{"SixteenGroups", numbered("G", 16), 457, 86},
                                           SizeCase{"SeventeenGroups", numbered("G", 17), 657, 86},
                                           SizeCase{"TwentySixGroups", numbered("G", 26), 657, 86},
                                           SizeCase{"TwentySevenGroups", numbered("G", 27), 857, 86},
                                           SizeCase{"TwentyRows", groupOf("Face", 20), 457, 599},
                                           SizeCase{"ThreeRows", groupOf("Face", 3), 457, 140}),
                         [](const auto &info) { return std::string(info.param.name); });

// The toolkit calls that name one component, in order.
std::vector<std::string> callsOn(const std::vector<zqt::Call> &calls, ZqCompID comp) {
  // Keeps the log's order and repeats, so a call made twice on the component shows up twice in the
  // result.
  std::vector<std::string> out;
  for (const zqt::Call &call : calls)
    if (call.handle == comp) out.push_back(call.function);
  return out;
}

// The calls that set a row's values: the field's value, the slider's position and the key
// marker's label, in the order made.
std::vector<std::string> valueCalls(const std::vector<zqt::Call> &calls, const MixerPanel &p, int r) {
  // Matches on both handle and function, so calls on other rows and calls such as ICompSetBox drop
  // out. A marker's value is its label, which means the label set while the control is being made
  // counts as "marker" too.
  std::vector<std::string> out;
  for (const zqt::Call &call : calls) {
    if (call.handle == p.valueFields[r] && call.function == "ICompTextSetFlt") out.push_back("field");
    if (call.handle == p.sliders[r] && call.function == "ICompSetSlider") out.push_back("slider");
    if (call.handle == p.keyMarkers[r] && call.function == "ICompSetLabel") out.push_back("marker");
  }
  return out;
}

// Fixes the exact toolkit call sequence for a one-row panel. The fill and the refresh set the same
// three values in different orders, so a change that merges the two paths will fail here.
TEST_F(Build, EachControlIsSetUpThenPlacedAndTheFillAndRefreshSetValuesInTheirOrder) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  key(mixer, "Open", 0.0, 0.5);
  // The log has to be on before the open, or the calls that set up the controls would be missing
  // from the lists below.
  zqt::SetCallLog(true);
  open(mixer);
  const MixerPanel &p = *mixer->panel;
  // A copy, not a reference, so the build's calls stay available whatever happens to the log
  // later.
  const auto built = zqt::Calls();
  using Calls = std::vector<std::string>;
  // The last call is the value from the fill. It comes after the range is set and after the row
  // has its label, visibility and user data.
  EXPECT_EQ(callsOn(built, p.sliders[0]),
            (Calls{"ICompSliderSetRange", "ICompSetTrack", "ICompSetBox", "ICompSetEventFunc", "ICompSetLabel",
                   "ICompSetVisible", "ICompSetUserData", "ICompSetSlider"}));
  EXPECT_EQ(callsOn(built, p.valueFields[0]),
            (Calls{"ICompTextSetType", "ICompSetActive", "ICompSetBox", "ICompTextSetInt", "ICompSetEventFunc",
                   "ICompSetVisible", "ICompSetUserData", "ICompTextSetFlt"}));
  for (ZqCompID button : {p.previousKeyButtons[0], p.nextKeyButtons[0]})
    EXPECT_EQ(callsOn(built, button),
              (Calls{"ICompSetLabel", "ICompSetBox", "ICompSetEventFunc", "ICompSetVisible", "ICompSetUserData"}));
  // The label is set twice, first when the marker is made and then by the fill. There is no event
  // function or user data call, unlike the other four controls of a row.
  EXPECT_EQ(callsOn(built, p.keyMarkers[0]),
            (Calls{"ICompButtonSetType", "ICompSetLabel", "ICompSetBox", "ICompSetVisible", "ICompSetLabel"}));
  EXPECT_EQ(valueCalls(built, p, 0), (Calls{"marker", "field", "slider", "marker"}))
      << "the build's label, then the fill's value field, slider and key marker";

  // Empties the log so that the next check sees only what the new time causes.
  zqt::ClearCalls();
  newTime(mixer, 0.0);
  EXPECT_EQ(valueCalls(zqt::Calls(), p, 0), (Calls{"marker", "field", "slider"}))
      << "the refresh: key marker, value field, slider";
}

// Checks the geometry of a row. From left to right the slider spans 2 to 322, the field 324 to
// 388, and the previous button, marker and next button start at 392, 411 and 430.
TEST_F(Build, EachRowHasItsFiveControlsInPlace) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open", "Mouth.Smile"}));
  open(mixer);
  auto pane = zqt::InspectPane(mixer->panel->rowPane);
  ASSERT_TRUE(pane);
  ASSERT_EQ(pane->components.size(), 2u * 5 + 2) << "two rows and two buttons";
  for (int r = 0; r < 2; ++r) {
    // Rows are 27 apart and start at 8, so these two lie at 8 and 35, and the Reset and Graph
    // Editor buttons take the next slot at 62.
    const int y = 8 + 27 * r;
    // The this-> is needed: the new variable hides the fixture's method of the same name already
    // within its own initializer.
    Row row = this->row(mixer, r);
    EXPECT_EQ(row.slider.kind, ZQ_COMP_SLIDER);
    EXPECT_EQ((std::array{row.slider.box.x, row.slider.box.y, row.slider.box.width, row.slider.box.height,
                          row.slider.box.labelWidth, row.slider.box.style}),
              (std::array{2, y, 320, 19, 120, 2}));
    EXPECT_EQ(row.slider.sliderMin, 0);
    EXPECT_EQ(row.slider.sliderMax, 100);
    EXPECT_EQ(row.slider.sliderStep, 1);
    EXPECT_TRUE(row.slider.track);
    EXPECT_EQ(row.field.kind, ZQ_COMP_TEXT);
    EXPECT_EQ(row.field.box.x, 324);
    EXPECT_EQ(row.field.box.width, 64);
    EXPECT_EQ(row.field.textType, 4);
    EXPECT_TRUE(row.field.active);
    EXPECT_EQ(row.previous.box.x, 392);
    EXPECT_EQ(row.previous.label, kPreviousLabel);
    EXPECT_EQ(row.marker.box.x, 411);
    EXPECT_EQ(row.marker.buttonType, ZQ_BUTTON_MARKER);
    // The marker only displays: without an event function or user data, a click on it has no
    // handler and no entry to work on.
    EXPECT_EQ(row.marker.eventFunc, nullptr);
    EXPECT_EQ(row.marker.userData, nullptr);
    EXPECT_EQ(row.next.box.x, 430);
    EXPECT_EQ(row.next.label, kNextLabel);
    // With a single group the row number equals the entry's index. With several groups it does
    // not, so event code has to take the entry from the user data and not from the row.
    EXPECT_EQ(row.slider.userData, mixer->entries[r]);
    EXPECT_EQ(row.next.userData, mixer->entries[r]);
  }
  auto reset = zqt::InspectComp(mixer->panel->resetButton);
  auto graph = zqt::InspectComp(mixer->panel->graphEditorButton);
  ASSERT_TRUE(reset && graph);
  EXPECT_EQ(reset->label, "Reset");
  EXPECT_EQ((std::array{reset->box.x, reset->box.y, reset->box.width, reset->buttonType}),
            (std::array{122, 8 + 27 * 2, 98, 0}));
  EXPECT_EQ(graph->label, "Graph Editor");
  EXPECT_EQ((std::array{graph->box.x, graph->box.y, graph->box.width, graph->buttonType}),
            (std::array{224, 8 + 27 * 2, 98, 1}));
  EXPECT_EQ(reset->userData, mixer);
  EXPECT_EQ(graph->userData, mixer);
}

// Three rows are made for the widest group, Mouth, and Brow fills only the first. The other two
// must be cleared as well as hidden, so that no value or entry of the earlier group lingers in
// them.
TEST_F(Build, RowsBelowASmallerGroupAreHiddenBlankAndZero) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open", "Mouth.Smile", "Mouth.Pucker", "Brow.Up"}));
  key(mixer, "Smile", 0.0, 0.75);
  // Setting the time before the open gives Smile its 0.75, so row 1 has a value to lose when the
  // tab changes.
  newTime(mixer, 0.0);
  open(mixer);
  ASSERT_EQ(zqt::ChooseTab(mixer->panel->tabPane, 1).status, zqt::DriveStatus::Called);
  EXPECT_EQ(shownMorphs(mixer), std::vector<std::string>{"Up"});
  for (int r = 1; r < 3; ++r) {
    Row row = this->row(mixer, r);
    for (const auto *c : {&row.slider, &row.field, &row.previous, &row.marker, &row.next})
      EXPECT_FALSE(c->visible) << "row " << r;
    EXPECT_EQ(row.slider.label, "");
    EXPECT_EQ(row.field.label, "");
    EXPECT_EQ(row.field.textValue, 0.0);
    EXPECT_EQ(row.slider.sliderPosition, 0) << "the 0.75 of Smile is gone from row 1";
    EXPECT_EQ(row.slider.userData, nullptr) << "a hidden row reaches no entry";
  }
}

// A weight and the slider position it must show. The field is expected to hold the weight itself,
// unrounded.
struct WeightCase {
  const char *name;
  double weight;
  int position;
};

class Weights : public PanelTest, public ::testing::WithParamInterface<WeightCase> {};

// Unclamped refers to the slider's 0 to 100 range: 1.5 shows as 150 and -0.25 as -25.
TEST_P(Weights, TheSliderShowsTheWeightTimesAHundredUnclamped) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  key(mixer, "Open", 0.0, GetParam().weight);
  newTime(mixer, 0.0);
  open(mixer);
  Row row = this->row(mixer, 0);
  EXPECT_EQ(row.field.textValue, GetParam().weight);
  EXPECT_EQ(row.slider.sliderPosition, GetParam().position);
}

// The fraction is dropped, not rounded: 0.999 gives 99.9 and then 99. For 1e12 the product exceeds
// a 32-bit integer, where a plain C++ conversion is undefined, so the position must stop at the
// integer limits.
INSTANTIATE_TEST_SUITE_P(Panel, Weights,
                         ::testing::Values(WeightCase{"OneAndAHalf", 1.5, 150}, WeightCase{"MinusAQuarter", -0.25, -25},
                                           WeightCase{"Zero", 0.0, 0}, WeightCase{"Full", 1.0, 100},
                                           WeightCase{"TruncatedTowardZero", 0.999, 99},
                                           WeightCase{"Huge", 1e12, INT32_MAX},
                                           WeightCase{"HugeNegative", -1e12, INT32_MIN}),
                         [](const auto &info) { return std::string(info.param.name); });

// Only the key at 1.0 is added here, yet both rows show the marker at time 0, so each morph
// already has a key there once the mixer is created.
TEST_F(Build, TheKeyMarkerShowsOnlyAtAKeysExactTime) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open", "Mouth.Smile"}));
  key(mixer, "Open", 1.0, 0.5);
  newTime(mixer, 1.0);
  open(mixer);
  EXPECT_EQ(row(mixer, 0).marker.label, kKeyLabel);
  EXPECT_EQ(row(mixer, 0).marker.labelImage, 0x44100000u);
  EXPECT_EQ(row(mixer, 1).marker.label, "") << "Smile has its only key at 0";
  // 1.0 + 1e-9 is a distinct double, so a key comparison with a tolerance of that size or larger
  // would fail here.
  newTime(mixer, 1.0 + 1e-9);
  EXPECT_EQ(row(mixer, 0).marker.label, "") << "a hair after the key";
  newTime(mixer, 0.0);
  EXPECT_EQ(row(mixer, 0).marker.label, kKeyLabel);
  EXPECT_EQ(row(mixer, 1).marker.label, kKeyLabel);
}

// The key is added while the panel is already open, so the values can only come from the refresh.
// The refresh changes the field, slider and marker and leaves the slider's label alone.
TEST_F(Build, ANewTimeRefreshesTheShownRows) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open", "Mouth.Smile"}));
  open(mixer);
  key(mixer, "Smile", 2.0, 0.8);
  newTime(mixer, 2.0);
  Row row = this->row(mixer, 1);
  EXPECT_EQ(row.field.textValue, 0.8);
  EXPECT_EQ(row.slider.sliderPosition, 80);
  EXPECT_EQ(row.marker.label, kKeyLabel);
  EXPECT_EQ(row.slider.label, "Smile") << "labels stay";
}

// Closing the window leaves the controls in place, so the row can still be read. Its field must
// keep the 0.0 from the open although the weight at time 2.0 is 0.8.
TEST_F(Build, AClosedPanelIsNotRefreshed) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  open(mixer);
  zqt::CloseWindow(window(mixer));
  key(mixer, "Open", 2.0, 0.8);
  newTime(mixer, 2.0);
  EXPECT_EQ(row(mixer, 0).field.textValue, 0.0);
}

// Groups are numbered by first appearance: A is 0, B is 1 and C is 2. Rows are packed from the
// top, so b2 sits in row 1, and its user data must point at b2 and not at the second catalogue
// entry.
TEST_F(Build, AlternatingGroupsShowOnlyTheirOwnMorphsInCatalogueOrder) {
  MixerInstance *mixer = create(addObject("Head", {"A.a1", "B.b1", "A.a2", "B.b2", "A.a3", "C.c1"}));
  open(mixer);
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"a1", "a2", "a3"}));
  zqt::ChooseTab(mixer->panel->tabPane, 1);
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(row(mixer, 1).slider.userData, entry(mixer, "b2"));
  zqt::ChooseTab(mixer->panel->tabPane, 2);
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"c1"}));
  zqt::ChooseTab(mixer->panel->tabPane, 0);
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"a1", "a2", "a3"}));
}

// There are at most twenty rows. The catalogue still counts all 23 morphs in widestGroup, while
// the height stops at 59 + 27 * 20 = 599 and the row pane holds 20 * 5 + 2 = 102 components.
TEST_F(Build, AGroupWiderThanTheRowsShowsItsFirstTwentyMorphs) {
  std::vector<std::string> maps = groupOf("Big", 23);
  maps.push_back("Small.one");
  MixerInstance *mixer = create(addObject("Head", maps));
  ASSERT_EQ(mixer->widestGroup, 23);
  open(mixer);
  EXPECT_EQ(windowInfo(mixer).height, 599);
  std::vector<std::string> first20;
  for (int i = 0; i < 20; ++i) first20.push_back("m" + std::to_string(i));
  EXPECT_EQ(shownMorphs(mixer), first20);
  EXPECT_EQ(zqt::InspectPane(mixer->panel->rowPane)->components.size(), 20u * 5 + 2);
  // Every shown row works; the morphs past the rows have no row to change.
  for (int r = 0; r < 20; ++r) EXPECT_TRUE(zqt::DragSlider(mixer->panel->sliders[r], 40).called());
  // Row 19 is the last one and holds m19; dragging to 40 stores 40 / 100. The entries from m20 on
  // must keep 0.0, which shows that no drag reached past the rows.
  EXPECT_EQ(entry(mixer, "m19")->weight, 0.4);
  EXPECT_EQ(entry(mixer, "m20")->weight, 0.0);
  EXPECT_EQ(entry(mixer, "m22")->weight, 0.0);
}

// The title holds at most 127 bytes. The fixed prefix takes 25, so 102 of the 300 letters remain.
TEST_F(Build, ALongObjectNameIsCutToTheTitle) {
  const std::string prefix = "Shapeset Mixer  v 1.28   ";
  const std::string name(300, 'x');
  MixerInstance *mixer = create(addObject(name, {"Blink"}));
  open(mixer);
  const std::string title = windowInfo(mixer).title;
  EXPECT_EQ(title.size(), 127u);
  EXPECT_EQ(title, prefix + name.substr(0, 127 - prefix.size()));
}

// The prefix and lead fill 25 + 101 = 126 bytes, so the two-byte character would occupy bytes 127
// and 128. The cut must step back to 126 and drop the character whole, since half of it would be
// invalid UTF-8.
TEST_F(Build, TheTitleIsNeverCutInsideACharacter) {
  const std::string prefix = "Shapeset Mixer  v 1.28   ";
  // The two bytes of é would be split at the 127th byte of the title.
  const std::string lead(127 - prefix.size() - 1, 'x');
  MixerInstance *mixer = create(addObject(lead + "\xC3\xA9" + "tail", {"Blink"}));
  open(mixer);
  EXPECT_EQ(windowInfo(mixer).title, prefix + lead);
}

// Compares the handles themselves and not just their number, because a rebuild would replace the
// controls with an equal number of new ones.
TEST_F(Build, OpeningAShownPanelDoesNothing) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  open(mixer);
  const auto comps = zqt::LiveComps();
  const auto panes = zqt::LivePanes();
  open(mixer);
  EXPECT_EQ(zqt::LiveComps(), comps);
  EXPECT_EQ(zqt::LivePanes(), panes);
}

// The chosen group lives in the mixer and outlasts the controls, so group 2 is shown again after
// the rebuild. The two live panes are the new tab pane and row pane; a higher count would mean the
// old ones had leaked.
TEST_F(Build, ReopeningAClosedPanelRebuildsItAndKeepsTheGroup) {
  MixerInstance *mixer = create(addObject("Head", {"A.a1", "B.b1", "C.c1", "C.c2"}));
  open(mixer);
  zqt::ChooseTab(mixer->panel->tabPane, 2);
  ZqCompID before = mixer->panel->sliders[0];
  zqt::CloseWindow(window(mixer));
  open(mixer);
  EXPECT_NE(mixer->panel->sliders[0], before) << "rebuilt";
  EXPECT_FALSE(zqt::InspectComp(before)) << "the old rows went with their pane";
  EXPECT_EQ(mixer->currentGroup, 2);
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(zqt::LiveWindows().size(), 1u);
  EXPECT_EQ(zqt::LivePanes().size(), 2u);
}

// Which tab the pane marks after a build is the toolkit's: the build selects none, also
// when the rows show another group than the first.
TEST_F(Build, TheBuildSelectsNoTab) {
  MixerInstance *mixer = create(addObject("Head", {"A.a1", "B.b1", "C.c1"}));
  // Switched on before the first open and left on, so the log covers both builds and the tab
  // choice between them.
  zqt::SetCallLog(true);
  open(mixer);
  zqt::ChooseTab(mixer->panel->tabPane, 2);
  zqt::CloseWindow(window(mixer));
  open(mixer);
  EXPECT_EQ(shownMorphs(mixer), std::vector<std::string>{"c1"});
  for (const zqt::Call &call : zqt::Calls()) EXPECT_NE(call.function, "TabPaneSelectSet");
}

// Walks the empty catalogue through each state: a new time while closed, an open without any
// morph, then a new time and a key press while open. None of these may use entries or controls
// from before the rebuild.
TEST_F(Build, ACatalogueEmptiedByARebuildGivesATitledWindowAndTouchesNoFreedEntry) {
  ZqItemID head = addObject("Head", {"Mouth.Open", "Mouth.Smile"});
  MixerInstance *mixer = create(head);
  open(mixer);
  auto &meshes = host.set<zq::MeshServices>();
  meshes.removeMap(head, zq::kMorfType, "Mouth.Open");
  meshes.removeMap(head, zq::kMorfType, "Mouth.Smile");
  // The mixer learns of the removed maps through this item change. It has to close the window
  // first, since the shown rows still point at the old entries.
  zq::ItemServices::send(call(mixer), zq::ItemChangeList().changed(head));
  ASSERT_EQ(mixer->morphCount, 0);
  EXPECT_FALSE(windowInfo(mixer).open) << "the handler closed it before the rebuild";

  newTime(mixer, 1.0);
  open(mixer);
  zqt::WindowInfo w = windowInfo(mixer);
  EXPECT_TRUE(w.open);
  EXPECT_EQ(w.title, "Shapeset Mixer  v 1.28   Head");
  EXPECT_TRUE(w.panes.empty());
  // The handles must be null and not left over from the first build, because the next new time and
  // key press run with the panel open.
  EXPECT_EQ(mixer->panel->tabPane, nullptr);
  EXPECT_EQ(mixer->panel->sliders[0], nullptr);
  newTime(mixer, 2.0);
  EXPECT_EQ(zqt::PressKey(window(mixer), ZQ_KEY_PAGE_DOWN).result, 0);
}

// Unlike a plain close and reopen, a rebuilt catalogue sends the panel back to group 0, since the
// old group number may no longer name the same group.
TEST_F(Build, ARebuildThatKeepsMorphsShowsTheNewEntries) {
  ZqItemID head = addObject("Head", {"Mouth.Open", "Mouth.Smile", "Brow.Up"});
  MixerInstance *mixer = create(head);
  open(mixer);
  zqt::ChooseTab(mixer->panel->tabPane, 1);
  host.set<zq::MeshServices>().removeMap(head, zq::kMorfType, "Mouth.Smile");
  zq::ItemServices::send(call(mixer), zq::ItemChangeList().changed(head));
  open(mixer);
  EXPECT_EQ(mixer->currentGroup, 0) << "a rebuild starts at the first group";
  EXPECT_EQ(shownMorphs(mixer), std::vector<std::string>{"Open"});
  EXPECT_EQ(row(mixer, 0).slider.userData, mixer->entries[0]);
  // The drag checks the whole path from the control through its user data to the rebuilt entry: 30
  // on the slider must arrive there as 0.3.
  EXPECT_TRUE(zqt::DragSlider(mixer->panel->sliders[0], 30).called());
  EXPECT_EQ(mixer->entries[0]->weight, 0.3);
}

// A file that can't be opened gives an empty vector instead of an error, so a missing golden
// picture shows up as a failed comparison. Binary mode keeps the bytes unchanged on platforms that
// translate line ends.
std::vector<std::uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture shows the Mouth group at time 1.0, with both kinds of row: Open and Pucker have a
// key at exactly that time, while Smile's is at 0.5 and its marker stays blank.
TEST_F(Build, APanelOfThreeGroupsMatchesTheKeptPicture) {
  MixerInstance *mixer =
      create(addObject("Head", {"Brow.Up", "Mouth.Open", "Mouth.Smile", "Blink", "Mouth.Pucker", "Brow.Down"}));
  key(mixer, "Open", 1.0, 0.57);
  key(mixer, "Smile", 0.5, 1.5);
  key(mixer, "Pucker", 1.0, 0.25);
  newTime(mixer, 1.0);
  open(mixer);
  ASSERT_TRUE(zqt::ChooseTab(mixer->panel->tabPane, 1).called());
  ASSERT_EQ(shownMorphs(mixer), (std::vector<std::string>{"Open", "Smile", "Pucker"}));

  const std::vector<std::uint8_t> png = zqt::RenderWindowPng(window(mixer), 2);
  ASSERT_GT(png.size(), 100u);
  // Rendering has to be repeatable, or the byte-for-byte comparison with the golden file would
  // fail at random.
  EXPECT_EQ(zqt::RenderWindowPng(window(mixer), 2), png) << "the same panel, the same bytes";
  const std::string seen = std::string(BLENDRIG_PANEL_PICTURE_DIR) + "/mixer_panel.png";
  // Written before the comparison, so that a failing run leaves its picture behind to look at.
  ASSERT_TRUE(zqt::WriteWindowPng(window(mixer), seen, 2));
  const std::string golden = std::string(BLENDRIG_PANEL_GOLDEN_DIR) + "/mixer_panel.png";
  const char *update = std::getenv("BLENDRIG_UPDATE_GOLDEN");
  // An unset, empty or "0" variable only compares; any other value rewrites the golden file. The
  // null test must come first because getenv returns null for an unset name.
  if (update && *update && std::string(update) != "0") {
    ASSERT_TRUE(zqt::WriteWindowPng(window(mixer), golden, 2));
  }
  // Also runs after an update, where it confirms that the file just written reads back as the
  // rendered bytes.
  EXPECT_EQ(readFile(golden), png) << "the panel's picture changed; look at " << seen
                                   << " and, if it is right, run again with BLENDRIG_UPDATE_GOLDEN=1";
}

}  // namespace
}  // namespace blendrig::panel::test
