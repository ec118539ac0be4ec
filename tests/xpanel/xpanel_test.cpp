// The host's value panel on its own, driven as a module drives it: tables, hints (labels,
// choice strings, controls added by a hint with their button callbacks, the change
// callback, groups), item data, edits through get and set, and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <stb/stb_image.h>

#include "module_fixture.hpp"
#include "zq_xpanel.h"
#include "zqhost/errors.hpp"
#include "zqhost/xpanel.hpp"

namespace {

// A small "module": an instance with a distance, a scale and an axis, and the calls its
// callbacks received.
struct Instance {
  // The tests rely on these starting values: 0.5 is shown as "0.5 m", and axis 1 as "Y", the
  // second choice.
  double offset = 0.5;
  double scale = 2.0;
  std::int32_t axis = 1;
  char name[32] = "first";
};

// The callbacks are plain functions without access to the test object, so what they receive is
// recorded in one shared place. It outlives a single test, and SetUp therefore empties it.
struct Calls {
  std::vector<std::uint32_t> sets;
  std::vector<std::pair<std::uint32_t, std::int32_t>> changes;  // id, event
  std::vector<std::uint32_t> presses;
  ZqXPanelID lastPanel = nullptr;
};
Calls calls;

// Offset and Scale are both handed out through this one buffer, so getting the second overwrites
// the first. A host that keeps the pointer instead of copying the value would show 2 for both.
double numberBuffer;
std::int32_t intBuffer;

// Gives a pointer to the value, or null when there is no instance or the id has no value, as with
// the button 0x8004. A number's pointer holds only until the next call; the name's points into the
// instance.
const void *Get(void *instance, std::uint32_t id) {
  auto *in = static_cast<Instance *>(instance);
  if (!in) return nullptr;
  switch (id) {
    case 0x8001: numberBuffer = in->offset; return &numberBuffer;
    case 0x8002: numberBuffer = in->scale; return &numberBuffer;
    case 0x8003: intBuffer = in->axis; return &intBuffer;
    case 0x8006: return in->name;
    default: return nullptr;
  }
}

// Writes one value into the instance. The id is recorded before anything is checked, so an empty
// calls.sets proves that the host did not call at all.
std::int32_t Set(void *instance, std::uint32_t id, const void *value) {
  auto *in = static_cast<Instance *>(instance);
  calls.sets.push_back(id);
  if (!in || !value) return 0;
  switch (id) {
    // The pointer carries no type: the bytes copied must match the data table, a double for a
    // distance and a 32-bit integer for the axis.
    case 0x8001: std::memcpy(&in->offset, value, sizeof(double)); return 1;
    case 0x8002: std::memcpy(&in->scale, value, sizeof(double)); return 1;
    // Stores the value but returns 0, unlike the other cases, so a test can see that the host
    // passes the result on unchanged.
    case 0x8003: std::memcpy(&in->axis, value, sizeof(std::int32_t)); return 0;
    // Text longer than 31 characters is cut to fit the array with its closing zero.
    case 0x8006: std::snprintf(in->name, sizeof in->name, "%s", static_cast<const char *>(value)); return 1;
    default: return 0;
  }
}

// Returns a number the test can recognise, to show that press() hands back the callback's own
// result.
std::int32_t Pressed(ZqXPanelID panel, std::uint32_t id) {
  calls.presses.push_back(id);
  calls.lastPanel = panel;
  return 42;
}

void Changed(ZqXPanelID panel, std::uint32_t id, const void *, std::int32_t event) {
  calls.changes.push_back({id, event});
  calls.lastPanel = panel;
}

// The rows a module hands to create; a row of zeros closes the table, and the order here is the
// order of the controls in the panel.
const XPanelControl controls[] = {
    {0x8001, "Offset", ZQ_XCTL_DISTANCE},
    {0x8002, "Scale", ZQ_XCTL_DISTANCE},
    {0x8003, "Axis", ZQ_XCTL_CHOICE},
    {0x8006, "Label", ZQ_XCTL_STRING},
    {0, nullptr, nullptr},
};
// Gives the type of the value behind each control, matched by id: the choice "Axis" is stored as
// an integer, its index.
const XPanelData data[] = {
    {0x8001, "Offset", ZQ_XDATA_DISTANCE},
    {0x8002, "Scale", ZQ_XDATA_DISTANCE},
    {0x8003, "Axis", ZQ_XDATA_INTEGER},
    {0x8006, "Label", ZQ_XDATA_STRING},
    {0, nullptr, nullptr},
};
const char *const axes[] = {"X", "Y", "Z", nullptr};
// One flat list of words: a tag, then its arguments, with strings, arrays and functions cast to a
// word. Id 0 in a label hint names the panel itself, while 0x8004 names the control that an
// earlier hint added. The last 0 closes the list.
const XPanelHint hints[] = {
    ZQ_XHINT_LABEL_TAG,
    0,
    reinterpret_cast<XPanelHint>("Apply Texture"),
    0,
    ZQ_XHINT_CHOICES_TAG,
    0x8003,
    reinterpret_cast<XPanelHint>(axes),
    0,
    ZQ_XHINT_CONTROL_TAG,
    0x8004,
    reinterpret_cast<XPanelHint>("vButton"),
    0,
    ZQ_XHINT_LABEL_TAG,
    0x8004,
    reinterpret_cast<XPanelHint>("Texture"),
    0,
    ZQ_XHINT_BUTTON_TAG,
    0x8004,
    reinterpret_cast<XPanelHint>(&Pressed),
    // A hint this host does not know, passed over by its count.
    ZQ_XHINT_TAG(0x0777, 2),
    11,
    12,
    ZQ_XHINT_GROUP_TAG,
    0x8001,
    0x8002,
    0,
    ZQ_XHINT_CHANGE_TAG,
    reinterpret_cast<XPanelHint>(&Changed),
    0,
};

// Gives each test a fresh host with one finished panel. Tests act as the module through funcs and
// as the user through xp().
class XPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = {};
    // Fetched by name from the host's services, the way a module gets its function table.
    funcs = static_cast<XPanelFuncs *>(host.services().lookup(ZQ_XPANEL));
    ASSERT_NE(funcs, nullptr);
    panel = funcs->create(ZQ_XPANEL_FORM, controls);
    ASSERT_NE(panel, nullptr);
    funcs->hints(panel, 0, hints);
    funcs->describe(panel, data, &Get, &Set);
    funcs->bind(panel, &instance);
    // Must follow the hints: 0x8004 is not in the control table and exists only once they have
    // been read.
    funcs->setItemData(panel, 0x8004, &instance);
  }
  // Destroys the panels a test left open while the instance they are bound to still exists, then
  // expects the host's accounting to hold nothing more. Tests that misuse the host on purpose set
  // expectMisuse and skip that check.
  void TearDown() override {
    for (auto p : xp().panels()) xp().destroy(p);
    std::string left;
    for (const auto &line : host.accounting().leftovers()) left += line + "\n";
    if (!expectMisuse) {
      EXPECT_TRUE(left.empty()) << left;
    }
  }
  zq::XPanelServices &xp() { return host.set<zq::XPanelServices>(); }

  zq::Host host;
  XPanelFuncs *funcs = nullptr;
  ZqXPanelID panel = nullptr;
  // Bound by address, so an edit through the panel can be read here directly.
  Instance instance;
  bool expectMisuse = false;
};

TEST_F(XPanelTest, ReadsTablesAndHints) {
  EXPECT_EQ(xp().title(panel), "Apply Texture");
  const auto list = xp().controls(panel);
  // Four rows from the table, then the button added by a hint.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].label, "Offset");
  EXPECT_EQ(list[0].value, zq::XValue(0.5));
  EXPECT_EQ(list[0].shown(), "0.5 m");
  EXPECT_EQ(list[1].value, zq::XValue(2.0)) << "each value copied before the next get";
  EXPECT_EQ(list[0].row, list[1].row) << "grouped on one row";
  EXPECT_EQ(list[2].choices, (std::vector<std::string>{"X", "Y", "Z"}));
  // The type counts as well as the number: an integer value must come back as a 32-bit integer,
  // not as a double.
  EXPECT_EQ(list[2].value, zq::XValue(std::int32_t{1}));
  EXPECT_EQ(list[2].shown(), "Y");
  EXPECT_EQ(list[3].value, zq::XValue(std::string("first")));
  // The control a hint added: a button with its label, its callback and its user data,
  // and no value.
  EXPECT_EQ(list[4].id, 0x8004u);
  EXPECT_EQ(list[4].label, "Texture");
  EXPECT_EQ(list[4].type, "vButton");
  EXPECT_TRUE(list[4].fromHint);
  EXPECT_TRUE(list[4].hasButtonCallback);
  EXPECT_TRUE(list[4].dataType.empty());
  EXPECT_EQ(list[4].itemData, &instance);
  EXPECT_EQ(funcs->itemData(panel, 0x8004), &instance);
  // Neither the panel's own id 0 nor an unknown id was given data, and both answer null.
  EXPECT_EQ(funcs->itemData(panel, 0), nullptr);
  EXPECT_EQ(funcs->itemData(panel, 0x9999), nullptr);
}

TEST_F(XPanelTest, EditWritesThroughSetThenTellsTheChangeCallback) {
  // Typed text takes the whole path: it is parsed, written through Set, announced to Changed and
  // read again through Get, which fills readBack.
  zq::XEditResult r = xp().enter(panel, "Scale", "0.25");
  EXPECT_EQ(r.setResult, 1);
  EXPECT_TRUE(r.changeNotified);
  EXPECT_EQ(r.readBack, zq::XValue(0.25));
  EXPECT_EQ(instance.scale, 0.25);
  ASSERT_EQ(calls.changes.size(), 1u);
  EXPECT_EQ(calls.changes[0], (std::pair<std::uint32_t, std::int32_t>{0x8002, 2}));
  EXPECT_EQ(calls.lastPanel, panel);

  // A choice is taken by its string or its index; set's 0 is passed on as it is.
  r = xp().enter(panel, "Axis", "Z");
  EXPECT_EQ(r.setResult, 0);
  EXPECT_EQ(instance.axis, 2);
  EXPECT_EQ(xp().control(panel, "Axis")->shown(), "Z");
  // "0" is none of the choice strings, so it is taken as an index and selects "X".
  xp().enter(panel, "Axis", "0");
  EXPECT_EQ(instance.axis, 0);

  xp().enter(panel, "Label", "second");
  EXPECT_STREQ(instance.name, "second");
  EXPECT_EQ(calls.sets, (std::vector<std::uint32_t>{0x8002, 0x8003, 0x8003, 0x8006}));
  // Four edits, four notices: the two Axis edits are announced although Set returned 0 for them.
  EXPECT_EQ(calls.changes.size(), 4u);
}

struct BadEdit {
  const char *label;
  const char *text;
};

// XPanelTest is an ordinary fixture, so the parameter comes from WithParamInterface as a second
// base.
class XPanelBadEditTest : public XPanelTest, public ::testing::WithParamInterface<BadEdit> {};

// The text must be checked before the module is touched. The message has to name both the control
// and the panel, and the empty call lists show that neither Set nor Changed ran.
TEST_P(XPanelBadEditTest, IsRefusedWithAMessageAndNothingCalled) {
  const BadEdit &c = GetParam();
  try {
    xp().enter(panel, c.label, c.text);
    FAIL() << "accepted";
  } catch (const zq::HostError &e) {
    EXPECT_NE(std::string(e.what()).find(c.label), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Apply Texture"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(calls.sets.empty());
  EXPECT_TRUE(calls.changes.empty());
}

// Text that is no number, a number with something after it, nothing at all, an unknown choice, a
// fractional index, a button that has no value, and a label no control has.
INSTANTIATE_TEST_SUITE_P(Edits, XPanelBadEditTest,
                         ::testing::Values(BadEdit{"Scale", "abc"}, BadEdit{"Scale", "1.5x"}, BadEdit{"Scale", ""},
                                           BadEdit{"Axis", "W"}, BadEdit{"Axis", "1.5"}, BadEdit{"Texture", "1"},
                                           BadEdit{"Nowhere", "1"}));

TEST_F(XPanelTest, PressCallsTheButtonCallback) {
  EXPECT_EQ(xp().press(panel, "Texture"), 42);
  EXPECT_EQ(calls.presses, (std::vector<std::uint32_t>{0x8004}));
  EXPECT_EQ(calls.lastPanel, panel);
  // Scale has no button callback, so pressing it is an error and not a silent nothing.
  EXPECT_THROW(xp().press(panel, "Scale"), zq::HostError);
}

TEST_F(XPanelTest, DrawsAsText) {
  // Offset and Scale share a line because the hints group them. A choice is followed by its
  // strings, a button stands in brackets, and 2.0 is written without decimals.
  EXPECT_EQ(xp().text(panel),
            "Apply Texture\n"
            "  Offset: 0.5 m Scale: 2 m\n"
            "  Axis: Y  (X|Y|Z)\n"
            "  Label: first\n"
            "  [Texture]\n");
}

TEST_F(XPanelTest, DrawsAsAPngImage) {
  const auto dir = zq::test::scratchDir("xpanel-png");
  const auto path = dir / "panel.png";
  xp().writePng(panel, path);
  int w = 0, h = 0, n = 0;
  // Asks for three channels so that the decoded bytes are laid out like image.rgb.
  unsigned char *pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  const auto image = xp().render(panel);
  EXPECT_EQ(w, image.width);
  EXPECT_EQ(h, image.height);
  // PNG loses nothing, so the file must match a separate rendering of the same panel byte for
  // byte.
  EXPECT_EQ(std::memcmp(pixels, image.rgb.data(), image.rgb.size()), 0);
  stbi_image_free(pixels);
  // A title bar and four rows: taller than wide is not a form.
  EXPECT_GT(image.width, 200);
  // Five controls take four rows, since two are grouped; with the title that makes five strips of
  // more than 20 pixels on average.
  EXPECT_GT(image.height, 5 * 20);
  // The value shows: editing it changes the picture.
  xp().enter(panel, "Scale", "123456");
  EXPECT_NE(xp().render(panel).rgb, image.rgb);
  // The missing folder is not created; the failure has to reach the caller.
  EXPECT_THROW(xp().writePng(panel, dir / "no-such-folder" / "x.png"), zq::HostError);
}

TEST_F(XPanelTest, TracksPanelsInTheAccounting) {
  EXPECT_EQ(host.accounting().liveCount(zq::ObjectKind::XPanel), 1u);
  ZqXPanelID second = funcs->create(ZQ_XPANEL_FORM, controls);
  funcs->bind(second, &instance);
  // Panels are listed in the order they were made.
  EXPECT_EQ(xp().panels(), (std::vector<ZqXPanelID>{panel, second}));
  // Both panels are bound to the same instance, so one call removes the two and returns their
  // number. Destroying one of them again gives false.
  EXPECT_EQ(xp().destroyBoundTo(&instance), 2u);
  EXPECT_EQ(host.accounting().liveCount(zq::ObjectKind::XPanel), 0u);
  EXPECT_FALSE(xp().destroy(panel));
}

TEST_F(XPanelTest, RefusesWhatItCannotMake) {
  EXPECT_EQ(funcs->create(0, controls), nullptr);
  EXPECT_EQ(funcs->create(ZQ_XPANEL_FORM, nullptr), nullptr);
  // Works once: the next create fails and the one after it succeeds.
  xp().refuseNextCreate();
  EXPECT_EQ(funcs->create(ZQ_XPANEL_FORM, controls), nullptr);
  ZqXPanelID next = funcs->create(ZQ_XPANEL_FORM, controls);
  EXPECT_NE(next, nullptr) << "only the next one";
  // The panel from SetUp and the last one; the three refused calls left none behind.
  EXPECT_EQ(xp().panels().size(), 2u);
}

TEST_F(XPanelTest, CallsOnADeadHandleAreCaughtAndIgnored) {
  expectMisuse = true;
  ASSERT_TRUE(xp().destroy(panel));
  funcs->bind(panel, &instance);
  funcs->setItemData(panel, 0, &instance);
  EXPECT_EQ(funcs->itemData(panel, 0), nullptr);
  funcs->hints(panel, 0, hints);
  funcs->describe(panel, data, &Get, &Set);
  // One record for each of the five calls made after the destroy, the reading one included.
  EXPECT_EQ(host.accounting().violations().size(), 5u);
}

TEST_F(XPanelTest, MalformedListsStopSafely) {
  expectMisuse = true;
  // A word that is no tag ends the list; what came before it stands.
  const XPanelHint broken[] = {ZQ_XHINT_LABEL_TAG, 0, reinterpret_cast<XPanelHint>("Renamed"), 0, 0x12345678,
                               ZQ_XHINT_LABEL_TAG, 0, reinterpret_cast<XPanelHint>("Never"),   0, 0};
  funcs->hints(panel, 0, broken);
  // "Never" stands after the unknown word and must not be reached.
  EXPECT_EQ(xp().title(panel), "Renamed");
  // A control table without its closing row stops at the row limit.
  std::vector<XPanelControl> endless(300, XPanelControl{0x9001, "Row", ZQ_XCTL_FLOAT});
  ZqXPanelID big = funcs->create(ZQ_XPANEL_FORM, endless.data());
  ASSERT_NE(big, nullptr);
  // Of the 300 rows the first 256 are kept, and the panel is still usable.
  EXPECT_EQ(xp().controls(big).size(), 256u);
  // A hint list that never closes stops at the word limit.
  std::vector<XPanelHint> unclosed(5000, ZQ_XHINT_TAG(0x0777, 0));
  // Each word is a tag that announces no arguments, so the reader moves on one word at a time and
  // meets no closing 0.
  funcs->hints(big, 0, unclosed.data());
  // One record for each malformed list: the unknown word, the open control table and the open hint
  // list.
  EXPECT_EQ(host.accounting().violations().size(), 3u);
}

}  // namespace
