// Using the mixer panel: sliders and value fields key the weights, tabs and the two group
// keys switch groups, Reset zeroes a group, Graph Editor hands the group to the host, and
// the key buttons move the scene to the morph's neighbouring keys.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel_fixture.hpp"

namespace blendrig::panel::test {
namespace {

using Events = PanelTest;

// The slider position is turned into a weight by multiplying by 0.01 rather than dividing by 100,
// and the two differ in the last bit: 57 * 0.01 gives the double just above 0.57. The test
// compares with == on purpose, so the weight, the value field and the stored key must all carry
// that same product unrounded.
TEST_F(Events, ASliderAt57GivesExactly57TimesAHundredthAndKeysIt) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open", "Mouth.Smile"}));
  newTime(mixer, 0.5);
  open(mixer);
  MorphEntry *smile = entry(mixer, "Smile");
  // Opening comes first and the log is cleared after it, so the counts below cover the drag alone.
  host.updates().clear();

  // Both maps fall into the group Mouth and keep their map order, so Open is row 0 and Smile is
  // row 1.
  auto drove = zqt::DragSlider(mixer->panel->sliders[1], 57);
  ASSERT_TRUE(drove.called());
  EXPECT_EQ(drove.result, 0);

  // The volatile makes the compiler load the factor at run time, so the product is rounded by a
  // real multiplication and not folded at build time.
  volatile double hundredth = 0.01;  // the multiplication as the event does it
  const double expected = 57 * hundredth;
  EXPECT_EQ(smile->weight, expected);
  EXPECT_NE(smile->weight, 0.57) << "one unit in the last place above 0.57";
  EXPECT_EQ(smile->weight, std::nextafter(0.57, 1.0));
  Row row = this->row(mixer, 1);
  EXPECT_EQ(row.field.textValue, expected);
  EXPECT_EQ(row.slider.sliderPosition, 57);
  EXPECT_EQ(row.marker.label, kKeyLabel);
  auto env = envelopes().envelope(smile->envelope);
  ASSERT_TRUE(env);
  EXPECT_EQ(keyValueAt(*env, 0.5), expected) << "keyed at the instance's time";
  // The key's own event tells the host through the catalogue's envelope callback; the
  // panel then tells it once more, last.
  ASSERT_EQ(host.updates().count(), 2u);
  // Index 1 is the later of the two updates, the one the panel sends itself after the key has been
  // stored.
  EXPECT_EQ(host.updates().all()[1].className, "DisplacementHandler");
  EXPECT_EQ(host.updates().all()[1].instance, mixer);
  EXPECT_EQ(entry(mixer, "Open")->weight, 0.0) << "the other row is untouched";
}

// One typed text with the exact weight it must give and the slider position that goes with it.
// Only the slider is held to 0..100; the weight is not clamped.
struct TypedCase {
  const char *name;
  const char *text;
  double weight;
  int slider;
};

class Typed : public PanelTest, public ::testing::WithParamInterface<TypedCase> {};

// The slider shows a hundred times the weight, cut down to a whole number and then held to its
// range: 0.999 gives 99.9 and shows 99, 1.5 gives 150 and shows 100, -0.3 gives -30 and shows 0.
// The typed weight must survive this, so the slider may not write its own position back.
TEST_P(Typed, ATypedWeightIsTakenAsTypedAndTheSliderHeldToItsRange) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  open(mixer);
  host.updates().clear();
  ASSERT_TRUE(zqt::TypeText(mixer->panel->valueFields[0], GetParam().text).called());
  MorphEntry *open = entry(mixer, "Open");
  EXPECT_EQ(open->weight, GetParam().weight);
  EXPECT_EQ(row(mixer, 0).slider.sliderPosition, GetParam().slider);
  // No new-time notice was given in this test, so the edit lands on time 0.0, where the envelope
  // has had a key since the instance was created.
  EXPECT_EQ(keyValueAt(*envelopes().envelope(open->envelope), 0.0), GetParam().weight);
  EXPECT_EQ(host.updates().countFor(mixer), 2u) << "the key's event, then the panel";
}

// The lambda turns the case name into the test's suffix. googletest accepts no dots, signs or
// spaces there, which is why the numbers are spelled out.
INSTANTIATE_TEST_SUITE_P(Panel, Typed,
                         ::testing::Values(TypedCase{"OneAndAHalf", "1.5", 1.5, 100},
                                           TypedCase{"MinusPointThree", "-0.3", -0.3, 0},
                                           TypedCase{"PointNineNineNine", "0.999", 0.999, 99},
                                           TypedCase{"Two", "2", 2.0, 100}, TypedCase{"Half", "0.5", 0.5, 50},
                                           TypedCase{"Huge", "1e300", 1e300, 100}),
                         [](const auto &info) { return std::string(info.param.name); });

// Destroying the envelope from the host's side makes the catalogue's callback clear the entry's
// pointer, and the panel has to cope with that null while it is open. Dragging to 20 then sets the
// weight to 0.2 with nowhere to store a key.
TEST_F(Events, WithoutAnEnvelopeTheWeightStillChangesAndTheHostIsTold) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  open(mixer);
  MorphEntry *open = entry(mixer, "Open");
  envelopes().userDestroyEnvelope(open->envelope);
  ASSERT_EQ(open->envelope, nullptr);
  host.updates().clear();
  EXPECT_TRUE(zqt::DragSlider(mixer->panel->sliders[0], 20).called());
  EXPECT_EQ(open->weight, 0.2);
  // One update instead of the usual two: with no key stored there is no envelope event, and the
  // panel's own notice is what remains.
  EXPECT_EQ(host.updates().countFor(mixer), 1u);
  // Its key buttons do nothing.
  EXPECT_TRUE(zqt::PressButton(mixer->panel->nextKeyButtons[0]).called());
  EXPECT_TRUE(commandTexts().empty());
}

// A start time and the key times expected on either side of it. An empty optional means there is
// no key on that side, so the press must leave the time alone and send no command.
struct WalkCase {
  const char *name;
  double time;
  std::optional<double> previous, next;
};

class KeyWalk : public PanelTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(KeyWalk, TheKeyButtonsGoToTheNeighbouringKeys) {
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  key(mixer, "Open", 1.0, 0.5);
  key(mixer, "Open", 2.0, 1.0);
  const WalkCase &c = GetParam();
  // Adding 0.5 before the cut to int rounds a non-negative frame to the nearest: 2.0 s at 30
  // frames a second is 60.5, cut to 60. It relies on the scene's rate being 30, which this test
  // leaves as the fixture set it.
  auto frameOf = [](double t) { return "GoToFrame " + std::to_string(int(t * 30.0 + 0.5)); };

  newTime(mixer, c.time);
  open(mixer);
  ASSERT_TRUE(zqt::PressButton(mixer->panel->previousKeyButtons[0]).called());
  if (c.previous) {
    // Nothing forwards the host's frame changes to the mixer here, since followFrames was not
    // called. The new time can therefore only come from the button's own handling.
    EXPECT_EQ(mixer->time, *c.previous);
    EXPECT_EQ(commandTexts(), std::vector<std::string>{frameOf(*c.previous)});
  } else {
    EXPECT_EQ(mixer->time, c.time);
    EXPECT_TRUE(commandTexts().empty());
  }

  // The first press may have moved the time and logged a command, so both are put back before the
  // other button is tried from the same start.
  commands().clearCommands();
  newTime(mixer, c.time);
  ASSERT_TRUE(zqt::PressButton(mixer->panel->nextKeyButtons[0]).called());
  if (c.next) {
    EXPECT_EQ(mixer->time, *c.next);
    EXPECT_EQ(commandTexts(), std::vector<std::string>{frameOf(*c.next)});
  } else {
    EXPECT_EQ(mixer->time, c.time);
    EXPECT_TRUE(commandTexts().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Panel, KeyWalk,
                         ::testing::Values(WalkCase{"Between", 1.0, 0.0, 2.0}, WalkCase{"Half", 0.5, 0.0, 1.0},
                                           WalkCase{"AtTheLast", 2.0, 1.0, std::nullopt},
                                           WalkCase{"AtTheFirst", 0.0, std::nullopt, 1.0},
                                           WalkCase{"PastTheLast", 3.0, 2.0, std::nullopt},
                                           WalkCase{"BeforeTheFirst", -1.0, std::nullopt, 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FrameCase {
  const char *name;
  double keyTime;
  double fps;
  int frame;
};

class Frames : public PanelTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, AKeyButtonAsksForTheFrameOfTheKeyAndTheHostMovesThere) {
  const FrameCase &c = GetParam();
  host.scene().framesPerSecond = c.fps;
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  key(mixer, "Open", c.keyTime, 0.5);
  followFrames(mixer);
  open(mixer);
  // The mixer stands at time 0.0, so a key with a negative time lies behind it and is reached with
  // the previous button.
  ZqCompID button = c.keyTime < 0 ? mixer->panel->previousKeyButtons[0] : mixer->panel->nextKeyButtons[0];
  ASSERT_TRUE(zqt::PressButton(button).called());
  EXPECT_EQ(commandTexts(), std::vector<std::string>{"GoToFrame " + std::to_string(c.frame)});
  EXPECT_EQ(commands().commands().at(0).result, 1);
  EXPECT_EQ(host.scene().frame, c.frame);
  // The time ends on the frame and not on the key. For the key at 0.5 and 25 frames a second the
  // host goes to frame 13, and its notice sets 13 / 25 = 0.52 over the 0.5 the button had set.
  EXPECT_EQ(mixer->time, c.frame / c.fps) << "the host's new-time notice followed";
}

INSTANTIATE_TEST_SUITE_P(Panel, Frames,
                         ::testing::Values(FrameCase{"OneSecondAt24", 1.0, 24.0, 24},
                                           FrameCase{"HalfASecondAt25", 0.5, 25.0, 13},
                                           FrameCase{"Point49At25", 0.49, 25.0, 12},
                                           FrameCase{"MinusATenthAt30", -0.1, 30.0, -2},
                                           FrameCase{"OneSecondAtMinus24", 1.0, -24.0, -23}),
                         [](const auto &info) { return std::string(info.param.name); });

// The scene is set to 24 so that a rate read from it would show up as frame 24. With the service
// gone, the key at 1.0 must give 1.0 * 30 + 0.5, cut to 30.
TEST_F(Events, WithoutSceneInfoTheFrameRateIsThirty) {
  host.services().remove(ZQ_SCENE_INFO);
  host.scene().framesPerSecond = 24.0;
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  key(mixer, "Open", 1.0, 0.5);
  open(mixer);
  zqt::PressButton(mixer->panel->nextKeyButtons[0]);
  EXPECT_EQ(commandTexts(), std::vector<std::string>{"GoToFrame 30"});
}

TEST_F(Events, WithoutTheCommandInterfaceTheTimeStillMovesToTheKey) {
  host.services().remove(ZQ_COMMAND_INTERFACE);
  MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
  key(mixer, "Open", 1.0, 0.5);
  open(mixer);
  zqt::PressButton(mixer->panel->nextKeyButtons[0]);
  EXPECT_TRUE(commandTexts().empty());
  // The host's scene stays at frame 0 because no command could reach it; only the instance's own
  // time moves.
  EXPECT_EQ(host.scene().frame, 0);
  EXPECT_EQ(mixer->time, 1.0);
  // An edit now keys at the key's time.
  zqt::DragSlider(mixer->panel->sliders[0], 90);
  // The edit replaces the 0.5 keyed at 1.0 earlier. Had the time not moved, the 0.9 would have
  // gone to the key at 0.0.
  EXPECT_EQ(keyValueAt(*envelopes().envelope(entry(mixer, "Open")->envelope), 1.0), 0.9);
}

// The number of groups, the group shown first, the key code pressed and the group expected
// afterwards. Stepping wraps at both ends: of three groups, going back from 0 gives 2 and going on
// from 2 gives 0.
struct GroupKeyCase {
  const char *name;
  int groups;
  int from;
  int code;
  int to;
};

class GroupKeys : public PanelTest, public ::testing::WithParamInterface<GroupKeyCase> {};

TEST_P(GroupKeys, PageKeysStepThroughTheGroupsAndWrap) {
  const GroupKeyCase &c = GetParam();
  std::vector<std::string> maps;
  // Each group gets a single morph, and all of them are called m. The row's label is thus the same
  // in every group, and the slider's user data is what proves that the row was bound to the right
  // entry.
  for (int g = 0; g < c.groups; ++g) maps.push_back("G" + std::to_string(g) + ".m");
  MixerInstance *mixer = create(addObject("Head", maps));
  open(mixer);
  if (c.from != 0) zqt::ChooseTab(mixer->panel->tabPane, c.from);
  // Read after the tab was chosen, so the one extra invalidation expected below belongs to the key
  // press.
  const auto before = windowInfo(mixer).invalidations;
  auto drove = zqt::PressKey(window(mixer), c.code);
  ASSERT_TRUE(drove.called());
  EXPECT_EQ(drove.result, 0) << "the key was used";
  EXPECT_EQ(mixer->currentGroup, c.to);
  EXPECT_EQ(mixer->firstIndex, firstOfGroup(mixer, c.to));
  EXPECT_EQ(shownMorphs(mixer), std::vector<std::string>{"m"});
  EXPECT_EQ(row(mixer, 0).slider.userData, mixer->entries[firstOfGroup(mixer, c.to)]);
  EXPECT_EQ(zqt::InspectPane(mixer->panel->tabPane)->selectedTab, c.to);
  EXPECT_EQ(windowInfo(mixer).invalidations, before + 1);
}

// The shift bit must not hide a group key. With one group each step wraps back to group 0, yet the
// key still counts as used and the window is still redrawn once.
INSTANTIATE_TEST_SUITE_P(Panel, GroupKeys,
                         ::testing::Values(GroupKeyCase{"PreviousFromTheFirstWraps", 3, 0, ZQ_KEY_PAGE_UP, 2},
                                           GroupKeyCase{"NextFromTheLastWraps", 3, 2, ZQ_KEY_PAGE_DOWN, 0},
                                           GroupKeyCase{"Previous", 3, 2, ZQ_KEY_PAGE_UP, 1},
                                           GroupKeyCase{"Next", 3, 0, ZQ_KEY_PAGE_DOWN, 1},
                                           GroupKeyCase{"WithShift", 3, 1, ZQ_KEY_PAGE_DOWN | ZQ_KEY_SHIFT, 2},
                                           GroupKeyCase{"OneGroupPrevious", 1, 0, ZQ_KEY_PAGE_UP, 0},
                                           GroupKeyCase{"OneGroupNext", 1, 0, ZQ_KEY_PAGE_DOWN, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without tabs the group keys still select the group in the tab pane: tab 0 of a pane
// without tabs, which the toolkit takes as no change (any other index would be misuse).
TEST_F(Events, OneUnnamedGroupHasNoTabYetTheKeysSelectItsGroupAndStayOnIt) {
  MixerInstance *mixer = create(addObject("Head", {"Blink", "Smile"}));
  open(mixer);
  zqt::SetCallLog(true);
  EXPECT_EQ(zqt::PressKey(window(mixer), ZQ_KEY_PAGE_DOWN).result, 0);
  EXPECT_EQ(zqt::PressKey(window(mixer), ZQ_KEY_PAGE_UP).result, 0);
  EXPECT_EQ(mixer->currentGroup, 0);
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"Blink", "Smile"}));
  // One logged selection is expected per key press, hence a count of two, although the group never
  // changes.
  const zqt::Call select{"TabPaneSelectSet", mixer->panel->tabPane};
  const auto calls = zqt::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), select), 2);
  EXPECT_EQ(zqt::InspectPane(mixer->panel->tabPane)->selectedTab, -1);
  EXPECT_EQ(zqt::ViolationCount(), 0u) << "tab 0 of a pane without tabs is no misuse";
}

TEST_F(Events, OtherKeysAreLeftToTheHost) {
  MixerInstance *mixer = create(addObject("Head", {"A.a", "B.b"}));
  open(mixer);
  // An event result of 1 leaves a key to the host, where 0 means it was used. The last code shows
  // that the match on the group keys is exact apart from shift: page down plus 0x100 is not taken.
  for (int code : {0, int('a'), 0x1090, 0x1093, ZQ_KEY_PAGE_DOWN + 0x100}) {
    auto drove = zqt::PressKey(window(mixer), code);
    EXPECT_EQ(drove.result, 1) << code;
  }
  EXPECT_EQ(mixer->currentGroup, 0);
}

TEST_F(Events, ChoosingATabPrintsTheDebugLineAndShowsTheGroup) {
  MixerInstance *mixer = create(addObject("Head", {"A.a", "B.b", "B.c"}));
  open(mixer);
  zqt::ClearDebugLog();
  ASSERT_TRUE(zqt::ChooseTab(mixer->panel->tabPane, 1).called());
  char expected[64];
  // The debug line carries the tab index and, in hexadecimal without a prefix, the address of the
  // first entry of the chosen group. Here that is b, the first of B's two morphs.
  std::snprintf(expected, sizeof expected, "tab pane1 event : 1(%lx)\n",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(entry(mixer, "b"))));
  EXPECT_EQ(zqt::DebugLog(), std::vector<std::string>{expected});
  EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(mixer->firstIndex, 1);
  // The name column was cleared while the window was shown.
  auto erased = windowInfo(mixer).erased;
  ASSERT_FALSE(erased.empty());
  EXPECT_EQ(erased.back().rect, (zqt::Rect{2 + 0 + 4, 8 + 24, 120 - 4, 27 + 19}));
}

// A tab event for a tab the pane does not have (the toolkit passes on whatever index it
// is given): the debug line, and the group shown stays.
struct MissingTab {
  const char *name;
  int fromGroupCount;  // the tab index, counted from the group count
};

class NoSuchTab : public PanelTest, public ::testing::WithParamInterface<MissingTab> {};

TEST_P(NoSuchTab, ATabEventForATabThatDoesNotExistIsIgnored) {
  MixerInstance *mixer = create(addObject("Head", {"A.a", "B.b", "C.c"}));
  open(mixer);
  // Tab 1 is chosen first so that a wrong fall back to group 0 would be seen.
  ASSERT_TRUE(zqt::ChooseTab(mixer->panel->tabPane, 1).called());
  const auto pane = zqt::InspectPane(mixer->panel->tabPane);
  ASSERT_TRUE(pane);
  ASSERT_EQ(pane->tabs.size(), 3u);
  ASSERT_NE(pane->tabEvent, nullptr);
  const auto comps = zqt::LiveComps();
  // The offsets are counted from the three groups: 0 gives tab 3, the first index past the end, 1
  // gives tab 4, and -4 gives tab -1.
  const int tab = mixer->groupCount + GetParam().fromGroupCount;
  zqt::ClearDebugLog();
  pane->tabEvent(pane->data, mixer->panel->tabPane, tab, nullptr);
  // No entry belongs to such a tab, so the line prints 0 where the entry's address would be.
  EXPECT_EQ(zqt::DebugLog(), std::vector<std::string>{"tab pane1 event : " + std::to_string(tab) + "(0)\n"});
  EXPECT_EQ(mixer->currentGroup, 1);
  EXPECT_EQ(mixer->firstIndex, 1);
  EXPECT_EQ(shownMorphs(mixer), std::vector<std::string>{"b"});
  EXPECT_EQ(zqt::LiveComps(), comps);
}

INSTANTIATE_TEST_SUITE_P(Panel, NoSuchTab,
                         ::testing::Values(MissingTab{"TheGroupCount", 0}, MissingTab{"PastTheGroupCount", 1},
                                           MissingTab{"BeforeTheFirst", -4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Events, ChoosingTheTabAlreadyShownOnlyPrintsTheDebugLine) {
  MixerInstance *mixer = create(addObject("Head", {"A.a", "B.b"}));
  open(mixer);
  zqt::ChooseTab(mixer->panel->tabPane, 1);
  zqt::ClearDebugLog();
  // The snapshot is taken after the first choice of tab 1, so the second choice must add no
  // redraw, no erasing and no new component.
  const zqt::WindowInfo before = windowInfo(mixer);
  const auto comps = zqt::LiveComps();
  ASSERT_TRUE(zqt::ChooseTab(mixer->panel->tabPane, 1).called());
  EXPECT_EQ(zqt::DebugLog().size(), 1u);
  const zqt::WindowInfo after = windowInfo(mixer);
  EXPECT_EQ(after.invalidations, before.invalidations);
  EXPECT_EQ(after.erased.size(), before.erased.size());
  EXPECT_EQ(zqt::LiveComps(), comps);
  EXPECT_EQ(mixer->currentGroup, 1);
}

// The maps of the two groups alternate, so A's morphs sit at catalogue places 0 and 2 but on rows
// 0 and 1. A reset that took the catalogue place for the row would change the wrong controls.
TEST_F(Events, ResetZeroesEveryMorphOfTheGroupEachOnItsOwnRow) {
  MixerInstance *mixer = create(addObject("Head", {"A.x", "B.y", "A.z", "B.w"}));
  for (const char *m : {"x", "y", "z", "w"}) key(mixer, m, 1.0, 0.6);
  // The notice evaluates the envelopes at 1.0, which brings all four weights to 0.6, and it makes
  // 1.0 the time at which Reset keys.
  newTime(mixer, 1.0);
  open(mixer);
  host.updates().clear();
  ASSERT_TRUE(zqt::PressButton(mixer->panel->resetButton).called());
  for (const char *m : {"x", "z"}) {
    EXPECT_EQ(entry(mixer, m)->weight, 0.0) << m;
    EXPECT_EQ(keyValueAt(*envelopes().envelope(entry(mixer, m)->envelope), 1.0), 0.0) << m;
  }
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(row(mixer, r).field.textValue, 0.0);
    EXPECT_EQ(row(mixer, r).slider.sliderPosition, 0);
    EXPECT_EQ(row(mixer, r).marker.label, kKeyLabel);
  }
  // Per morph keyed: the key's event through the envelope callback, and the panel's own.
  EXPECT_EQ(host.updates().countFor(mixer), 2u * 2);
  EXPECT_EQ(entry(mixer, "y")->weight, 0.6) << "the other group is untouched";
  EXPECT_EQ(entry(mixer, "w")->weight, 0.6);
}

// Reset differs here from dragging a slider: without an envelope a drag still tells the host once,
// while Reset sends nothing at all.
TEST_F(Events, ResetOfAMorphWithoutAnEnvelopeNeitherKeysNorTellsTheHost) {
  MixerInstance *mixer = create(addObject("Head", {"A.x"}));
  key(mixer, "x", 0.0, 0.4);
  // The notice must come before the envelope is destroyed. It loads 0.4 into the weight, which the
  // entry then keeps, so the zero below is Reset's doing.
  newTime(mixer, 0.0);
  open(mixer);
  envelopes().userDestroyEnvelope(entry(mixer, "x")->envelope);
  host.updates().clear();
  zqt::PressButton(mixer->panel->resetButton);
  EXPECT_EQ(entry(mixer, "x")->weight, 0.0);
  EXPECT_EQ(row(mixer, 0).slider.sliderPosition, 0);
  EXPECT_EQ(host.updates().count(), 0u);
}

TEST_F(Events, ResetOfAGroupWiderThanThePanelReachesItsUnshownMorphsToo) {
  std::vector<std::string> maps;
  for (int i = 0; i < 22; ++i) maps.push_back("Big.m" + std::to_string(i));
  MixerInstance *mixer = create(addObject("Head", maps));
  // Only the first and the last morph are given a value. The last has no row of its own, so its
  // weight must be zeroed without touching any control, which the violation count confirms.
  for (const char *m : {"m0", "m21"}) key(mixer, m, 0.0, 0.5);
  newTime(mixer, 0.0);
  open(mixer);
  zqt::PressButton(mixer->panel->resetButton);
  EXPECT_EQ(entry(mixer, "m0")->weight, 0.0);
  EXPECT_EQ(entry(mixer, "m21")->weight, 0.0);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

}  // namespace
}  // namespace blendrig::panel::test
