// Driving the widget model as a person would: each action calls the module's function
// with exactly the arguments the contract fixes, and refuses what a person cannot do.
#include <string>
#include <vector>

#include "toolkit_fixture.hpp"

namespace {

// What an event function was called with.
struct Call {
  // Holds the first argument of the event function: the component's user data, the tab pane's data
  // or the window's data, whichever of the three functions made the record.
  void *first;
  void *handle;
  // Means something different per source: the component kind from OnComp, the tab index from
  // OnTab, the key code with its modifier bits from OnKey.
  int32_t third;
  // Kept apart from position because a null pointer and a pointer to 0 would otherwise both be
  // recorded as 0.
  bool hadPosition;
  int32_t position;
  double fieldValue;  // ICompTextFlt of the component during the call, for fields
  void *tabData;
};

// Shared by the three event functions, which are plain functions and have no access to the
// fixture. SetUp empties it, so each test counts from zero.
std::vector<Call> calls;

// The field is read during the call, not by the test afterwards, because a later typed text
// replaces it. That also proves the new text is in place before the module hears of it.
int32_t OnComp(void *userData, ZqCompID comp, int32_t kind, int32_t *position) {
  Call c{userData, comp, kind, position != nullptr, position ? *position : 0, 0.0, nullptr};
  if (kind == ZQ_COMP_TEXT) c.fieldValue = ICompTextFlt(comp);
  calls.push_back(c);
  return 0;
}

int32_t OnTab(void *paneData, ZqPaneID tabs, int32_t tab, void *tabData) {
  calls.push_back({paneData, tabs, tab, false, 0, 0.0, tabData});
  return 0;
}

// Compares the low 16 bits only, so Page Down with Shift still counts as used and gives 0. Other
// keys give 1, which lets a test tell that the answer travels back to the driver.
int32_t OnKey(ZqWindowID window, void *data, int32_t code) {
  calls.push_back({data, window, code, false, 0, 0.0, nullptr});
  return (code & 0xFFFF) == ZQ_KEY_PAGE_DOWN ? 0 : 1;
}

// One open window with a pane of two tabs and a pane of three components, whose event functions
// log to calls. Tests change one property at a time from this usable state, so that a refusal has
// a single cause.
class Drive : public Toolkit {
 protected:
  // The base set-up runs first and the window is opened last, once the panes and components are in
  // it. The slider tracks and the field is active from the start; the refusal tests switch such
  // things off again.
  void SetUp() override {
    Toolkit::SetUp();
    calls.clear();
    window = WObjCreate(&windowData);
    WModKeyEventProc(window, OnKey);
    tabs = WPaneCreateTabs(16, 0);
    WPaneSetWindow(tabs, window);
    WPaneDataSet(tabs, &paneData);
    TabPaneEventFunc(tabs, OnTab);
    TabPaneInsertTab(tabs, "Brow", &tabData[0], -1);
    TabPaneInsertTab(tabs, "Mouth", &tabData[1], -1);
    rows = WPaneCreateComp();
    WPaneSetWindow(rows, window);
    slider = Add(ZQ_COMP_SLIDER);
    ICompSliderSetRange(slider, 0, 100, 1);
    ICompSetTrack(slider, 1);
    field = Add(ZQ_COMP_TEXT);
    ICompTextSetType(field, 4);
    ICompSetActive(field, 1);
    button = Add(ZQ_COMP_BUTTON);
    WObjOpen(window);
  }

  // Every component gets the same user data and the same function, so the tests tell them apart by
  // the handle and kind that were passed.
  ZqCompID Add(int32_t kind) {
    ZqCompID c = WPaneCompAdd(rows, kind);
    ICompSetUserData(c, &entry);
    ICompSetEventFunc(c, OnComp);
    return c;
  }

  // Only the addresses of these matter: each is a distinct pointer to compare with what an event
  // function received. Their values are never read.
  int windowData = 0, paneData = 0, entry = 0, tabData[2] = {};
  ZqWindowID window{};
  ZqPaneID tabs{}, rows{};
  ZqCompID slider{}, field{}, button{};
};

// The position must agree in two places, the value handed to the function and the state of the
// widget itself, since a module may read either.
TEST_F(Drive, DraggingASliderPassesItsNewPosition) {
  zqt::DriveResult r = zqt::DragSlider(slider, 57);
  ASSERT_EQ(r.status, zqt::DriveStatus::Called);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, &entry);
  EXPECT_EQ(calls[0].handle, slider);
  EXPECT_EQ(calls[0].third, ZQ_COMP_SLIDER);
  ASSERT_TRUE(calls[0].hadPosition);
  EXPECT_EQ(calls[0].position, 57);
  EXPECT_EQ(zqt::InspectComp(slider)->sliderPosition, 57);
}

struct DragCase {
  // The slider's range and step, the position the person drags to, and the position the knob must
  // take.
  int32_t min, max, step, wanted, got;
};

void PrintTo(const DragCase &c, std::ostream *os) {
  *os << c.min << ".." << c.max << " step " << c.step << " to " << c.wanted;
}

class DragRange : public Drive, public ::testing::WithParamInterface<DragCase> {};

// Replaces the range given in SetUp before dragging. A drag to a place off the range or between
// steps is still a successful action; it is adjusted, not refused.
TEST_P(DragRange, KnobStaysInTheRangeAndOnTheSteps) {
  const DragCase &c = GetParam();
  ICompSliderSetRange(slider, c.min, c.max, c.step);
  ASSERT_TRUE(zqt::DragSlider(slider, c.wanted).called());
  EXPECT_EQ(calls.at(0).position, c.got);
  EXPECT_EQ(zqt::InspectComp(slider)->sliderPosition, c.got);
}

// With step 5, 57 is nearer to 55 and 58 nearer to 60, so the knob rounds to the nearest step.
// With range 0..99 and step 10, 98 would round to 100, which is past the end, so the last whole
// step, 90, is taken. A step of 0 means no steps: 3 stays 3.
INSTANTIATE_TEST_SUITE_P(Positions, DragRange,
                         ::testing::Values(DragCase{0, 100, 1, 150, 100}, DragCase{0, 100, 1, -25, 0},
                                           DragCase{0, 100, 5, 57, 55}, DragCase{0, 100, 5, 58, 60},
                                           DragCase{0, 99, 10, 98, 90}, DragCase{-10, 10, 0, 3, 3}));

// The comparisons are exact on purpose: -0.3 and 0.999 have no exact binary form, so a value that
// had passed through a float would no longer equal the double literal.
TEST_F(Drive, TypingIntoAFieldGivesTheNumberAsTyped) {
  for (const char *typed : {"1.5", "-0.3", "0.999"}) {
    ASSERT_TRUE(zqt::TypeText(field, typed).called());
  }
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].fieldValue, 1.5);
  EXPECT_EQ(calls[1].fieldValue, -0.3);
  EXPECT_EQ(calls[2].fieldValue, 0.999);
  for (const Call &c : calls) {
    EXPECT_EQ(c.first, &entry);
    EXPECT_EQ(c.handle, field);
    EXPECT_EQ(c.third, ZQ_COMP_TEXT);
    EXPECT_FALSE(c.hadPosition) << "a field passes no position";
  }
  EXPECT_EQ(zqt::InspectComp(field)->text, "0.999");
  // Text that is not a number is accepted and still calls the function; it simply reads as 0.
  ASSERT_TRUE(zqt::TypeText(field, "abc").called());
  EXPECT_EQ(ICompTextFlt(field), 0.0);
}

TEST_F(Drive, PressingAButtonPassesItsUserData) {
  ASSERT_TRUE(zqt::PressButton(button).called());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, &entry);
  EXPECT_EQ(calls[0].handle, button);
  EXPECT_EQ(calls[0].third, ZQ_COMP_BUTTON);
  EXPECT_FALSE(calls[0].hadPosition);
}

// Choosing the tab that is already marked must call again, hence two records for the same index.
// With two tabs the valid indexes are 0 and 1, so 2 and -1 are refused, and a component pane is
// refused whatever the index.
TEST_F(Drive, ChoosingATabMarksItAndPassesPaneDataIndexAndTabData) {
  ASSERT_TRUE(zqt::ChooseTab(tabs, 1).called());
  EXPECT_EQ(zqt::InspectPane(tabs)->selectedTab, 1);
  ASSERT_TRUE(zqt::ChooseTab(tabs, 1).called()) << "the marked tab calls too";
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, &paneData);
  EXPECT_EQ(calls[0].handle, tabs);
  EXPECT_EQ(calls[0].third, 1);
  EXPECT_EQ(calls[0].tabData, &tabData[1]);
  EXPECT_EQ(zqt::ChooseTab(tabs, 2).status, zqt::DriveStatus::OutOfRange);
  EXPECT_EQ(zqt::ChooseTab(tabs, -1).status, zqt::DriveStatus::OutOfRange);
  EXPECT_EQ(zqt::ChooseTab(rows, 0).status, zqt::DriveStatus::WrongKind);
}

// The last argument decides whether the module is told: with 0 the mark moves silently, with 1
// OnTab runs just as it would for a person's choice.
TEST_F(Drive, SelectingWithNotifyCallsLikeAChoice) {
  TabPaneSelectSet(tabs, 1, 0);
  EXPECT_TRUE(calls.empty());
  TabPaneSelectSet(tabs, 0, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].third, 0);
  EXPECT_EQ(calls[0].tabData, &tabData[0]);
}

// The driver reports Called for both keys; whether the key was used shows only in result. The
// logged code still carries the Shift bit, so nothing is stripped on the way.
TEST_F(Drive, KeysGoToTheKeyProcedureWithTheWindowData) {
  zqt::DriveResult used = zqt::PressKey(window, ZQ_KEY_PAGE_DOWN | ZQ_KEY_SHIFT);
  zqt::DriveResult unused = zqt::PressKey(window, 'a');
  ASSERT_TRUE(used.called() && unused.called());
  EXPECT_EQ(used.result, 0);
  EXPECT_EQ(unused.result, 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, &windowData);
  EXPECT_EQ(calls[0].handle, window);
  EXPECT_EQ(calls[0].third, ZQ_KEY_PAGE_DOWN | ZQ_KEY_SHIFT);
}

// A closed window still exists, so the handles stay valid and the answer is WindowClosed, not
// BadHandle. Each kind of action has to check this, including those that start from a component or
// a pane.
TEST_F(Drive, ClosingAWindowCallsNothingAndStopsFurtherUse) {
  EXPECT_EQ(zqt::CloseWindow(window).status, zqt::DriveStatus::Done);
  EXPECT_EQ(WObjIsOpen(window), 0);
  EXPECT_EQ(zqt::CloseWindow(window).status, zqt::DriveStatus::WindowClosed);
  EXPECT_EQ(zqt::DragSlider(slider, 5).status, zqt::DriveStatus::WindowClosed);
  EXPECT_EQ(zqt::TypeText(field, "1").status, zqt::DriveStatus::WindowClosed);
  EXPECT_EQ(zqt::PressButton(button).status, zqt::DriveStatus::WindowClosed);
  EXPECT_EQ(zqt::ChooseTab(tabs, 0).status, zqt::DriveStatus::WindowClosed);
  EXPECT_EQ(zqt::PressKey(window, 1).status, zqt::DriveStatus::WindowClosed);
  EXPECT_TRUE(calls.empty());
}

// The steps go from mild to final, because destroying the pane or the window makes the earlier
// refusals unreachable. Destroying rows invalidates the button, and destroying the window
// invalidates the tabs too, although nobody destroyed that pane directly.
TEST_F(Drive, WhatAPersonCannotUseIsRefused) {
  ICompSetVisible(slider, 0);
  EXPECT_EQ(zqt::DragSlider(slider, 5).status, zqt::DriveStatus::Hidden);
  EXPECT_EQ(zqt::InspectComp(slider)->sliderPosition, 0) << "a refused drag moves nothing";
  ICompSetActive(field, 0);
  EXPECT_EQ(zqt::TypeText(field, "2").status, zqt::DriveStatus::Inactive);
  EXPECT_EQ(ICompTextFlt(field), 0.0);
  EXPECT_EQ(zqt::TypeText(button, "2").status, zqt::DriveStatus::WrongKind);
  EXPECT_EQ(zqt::PressButton(slider).status, zqt::DriveStatus::WrongKind);
  ICompSetEventFunc(button, nullptr);
  EXPECT_EQ(zqt::PressButton(button).status, zqt::DriveStatus::NoFunction);
  WPaneDestroy(rows);
  EXPECT_EQ(zqt::PressButton(button).status, zqt::DriveStatus::BadHandle);
  WObjDestroy(window);
  EXPECT_EQ(zqt::PressKey(window, 1).status, zqt::DriveStatus::BadHandle);
  EXPECT_EQ(zqt::ChooseTab(tabs, 0).status, zqt::DriveStatus::BadHandle);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(zqt::ViolationCount(), 0u) << "driving is not a module's misuse";
}

// An event function that destroys the panel it belongs to, as a module's close button
// might: the toolkit must not touch the destroyed component afterwards.
int32_t DestroyWindowOf(void *window, ZqCompID, int32_t, int32_t *) {
  WObjDestroy(static_cast<ZqWindowID>(window));
  return 5;
}

// The window becomes the slider's user data because DestroyWindowOf destroys whatever its first
// argument points to. The answer 5 must still come back, and no component may outlive the window.
TEST_F(Drive, EventFunctionMayDestroyItsOwnWindow) {
  ICompSetUserData(slider, window);
  ICompSetEventFunc(slider, DestroyWindowOf);
  zqt::DriveResult r = zqt::DragSlider(slider, 10);
  EXPECT_EQ(r.status, zqt::DriveStatus::Called);
  EXPECT_EQ(r.result, 5);
  EXPECT_TRUE(zqt::LiveWindows().empty());
  EXPECT_TRUE(zqt::LiveComps().empty());
}

}  // namespace
