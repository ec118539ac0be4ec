// The options panel's values through the host's value panel: what get hands back, what
// set stores and answers, and the edits a user makes reaching the evaluations.
#include <climits>
#include <cstring>

#include "panel_fixture.hpp"

namespace zq::test {
namespace {

// Values come back as bare addresses; copying the bytes reads them without assuming anything about
// the type or alignment of what lies there.
double doubleAt(const void *p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::int32_t intAt(const void *p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

TEST_F(PanelTest, GetValueSharesOneBufferForOffsetAndScale) {
  void *instance = create(KIND_MOTION);
  load(KIND_MOTION, instance, floatsIntsOf(3.5f, 0.25f, 2));
  const void *offsetAt = nullptr, *scaleAt = nullptr, *axisAt = nullptr;
  double offsetRead = 0.0, scaleRead = 0.0;
  std::int32_t axisRead = -1;
  std::vector<const void *> unknown;
  // Each value is read inside the callback and before the next get where it matters, because the
  // offset and the scale come back at the same address: a pointer kept from the first get shows
  // 0.25, then 3.5. A caller who needs both must copy the first.
  openPanel(KIND_MOTION, instance, [&](ZqXPanelID vp) {
    offsetAt = values.callGet(vp, 0x8001);
    offsetRead = doubleAt(offsetAt);
    scaleAt = values.callGet(vp, 0x8002);
    scaleRead = doubleAt(offsetAt);  // through the first address
    axisAt = values.callGet(vp, 0x8003);
    axisRead = intAt(axisAt);
    // The button's id, the ids on either side of the known range and zero have no value to give,
    // so get answers null.
    for (std::uint32_t id : {0x8004u, 0x8000u, 0x8005u, 0u}) unknown.push_back(values.callGet(vp, id));
  });
  EXPECT_EQ(offsetRead, 0.25);
  EXPECT_EQ(offsetAt, scaleAt);
  EXPECT_EQ(scaleRead, 3.5) << "the shared buffer holds the scale after the second read";
  EXPECT_NE(axisAt, offsetAt);
  EXPECT_EQ(axisRead, 2);
  EXPECT_EQ(unknown, (std::vector<const void *>(4, nullptr)));
}

TEST_F(PanelTest, GetAndSetWithoutAnInstanceGiveNothing) {
  std::vector<const void *> got;
  std::vector<std::int32_t> set;
  // The panel opens even with a null instance in the record. Comparing with three entries also
  // proves that the callback ran, since otherwise both lists would be empty.
  openPanel(KIND_CHANNEL, nullptr, [&](ZqXPanelID vp) {
    const double v = 1.0;
    for (std::uint32_t id : {0x8001u, 0x8002u, 0x8003u}) {
      got.push_back(values.callGet(vp, id));
      set.push_back(values.callSet(vp, id, &v));
    }
  });
  EXPECT_EQ(got, (std::vector<const void *>(3, nullptr)));
  EXPECT_EQ(set, (std::vector<std::int32_t>(3, 0)));
}

// One call of set: what is passed, what it answers, and all three values afterwards, so that a
// write to the wrong member shows as well.
struct SetCase {
  const char *name;
  std::uint32_t id;
  bool asInteger;  // the value is an int32, else a double
  double value;
  bool nullValue;
  std::int32_t result;
  double offset, scale;  // afterwards, from offset 0.5, scale 1.5
  std::int32_t axis;     // afterwards, from axis 1
};

class PanelSetTest : public PanelTest, public ::testing::WithParamInterface<SetCase> {};

// An axis outside 0 to 2 is refused, so the instance's axis is always one the
// evaluations can index with.
TEST_P(PanelSetTest, SetValueStoresAndAnswers) {
  const SetCase &c = GetParam();
  void *instance = create(KIND_CHANNEL);
  load(KIND_CHANNEL, instance, floatsIntsOf(1.5f, 0.5f, 1));
  std::int32_t result = -1;
  // Drops what creating and loading traced, so that the check on the texture functions at the end
  // covers the panel's work alone.
  host.trace().clear();
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) {
    const double d = c.value;
    const std::int32_t i = static_cast<std::int32_t>(c.value);
    // The id decides how the module reads the address, so an axis has to point to an int32 and the
    // others to a double. The null cases pass no address at all and must leave the values
    // untouched.
    const void *value = c.nullValue ? nullptr : c.asInteger ? static_cast<const void *>(&i) : &d;
    result = values.callSet(vp, c.id, value);
  });
  EXPECT_EQ(result, c.result);
  const TextureDriver &d = driverOf(instance);
  EXPECT_EQ(d.offset, c.offset);
  EXPECT_EQ(d.scale, c.scale);
  EXPECT_EQ(d.axis, c.axis);
  EXPECT_EQ(host.updates().count(), 0u) << "set alone sends no notice";
  EXPECT_TRUE(calls(ZQ_TEXTURE_FUNCTIONS, 6).empty());
}

// Offset and scale answer 1 when stored. The axis answers 0 whether it was stored or refused, so
// only the axis column tells the two apart: 2 is kept, while 3, -1 and INT_MIN leave the 1 that
// was loaded.
INSTANTIATE_TEST_SUITE_P(Values, PanelSetTest,
                         ::testing::Values(SetCase{"Offset", 0x8001, false, -2.25, false, 1, -2.25, 1.5, 1},
                                           SetCase{"Scale", 0x8002, false, 4.0, false, 1, 0.5, 4.0, 1},
                                           SetCase{"AxisZ", 0x8003, true, 2, false, 0, 0.5, 1.5, 2},
                                           SetCase{"AxisX", 0x8003, true, 0, false, 0, 0.5, 1.5, 0},
                                           SetCase{"AxisThree", 0x8003, true, 3, false, 0, 0.5, 1.5, 1},
                                           SetCase{"AxisMinusOne", 0x8003, true, -1, false, 0, 0.5, 1.5, 1},
                                           SetCase{"AxisIntMin", 0x8003, true, INT_MIN, false, 0, 0.5, 1.5, 1},
                                           SetCase{"Button", 0x8004, false, 9.0, false, 0, 0.5, 1.5, 1},
                                           SetCase{"Unknown", 0x8010, false, 9.0, false, 0, 0.5, 1.5, 1},
                                           SetCase{"NullOffset", 0x8001, false, 0.0, true, 0, 0.5, 1.5, 1},
                                           SetCase{"NullAxis", 0x8003, true, 0.0, true, 0, 0.5, 1.5, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// What is typed into the pop-up and the axis index read back afterwards.
struct AxisEntry {
  const char *typed;
  std::int32_t readBack;
};

class PanelAxisTest : public PanelTest, public ::testing::WithParamInterface<AxisEntry> {};

// The user types into the Axis pop-up; one that is not a choice keeps the axis, and the
// channel still samples along it.
TEST_P(PanelAxisTest, TypedAxisIsKeptOnlyWhenItIsOne) {
  // The fixture's SetUp has already activated the handlers without the spy, so activation is run
  // again once it is in place.
  useSpy();
  activate();
  void *instance = create(KIND_CHANNEL);  // axis X
  XEditResult edit;
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) { edit = values.enter(vp, "Axis", GetParam().typed); });
  EXPECT_EQ(edit.setResult, 0);
  // The change is notified even for an entry the module refuses, and setResult is 0 in both cases;
  // readBack is what shows the outcome.
  EXPECT_TRUE(edit.changeNotified);
  EXPECT_EQ(edit.readBack, XValue{GetParam().readBack});
  // Leaves only the evaluation below in the spy's list, whatever the panel itself caused.
  spy.calls.clear();
  channel(instance, 0.75, 0.0);
  ASSERT_EQ(spy.calls.size(), 1u);
  const auto &sample = spy.calls[0].sample;
  EXPECT_EQ(sample.axis, GetParam().readBack);
  // The axis is used as an index here, as in an evaluation: for "Z" the time 0.75 must stand in
  // wPos[2].
  EXPECT_EQ(sample.wPos[GetParam().readBack], 0.75);
}

// Both a choice's name and its number are accepted, so "Z" and "2" give 2. Numbers beyond the
// choices fall back to the 0 the fresh instance started with.
INSTANTIATE_TEST_SUITE_P(Entries, PanelAxisTest,
                         ::testing::Values(AxisEntry{"Z", 2}, AxisEntry{"Y", 1}, AxisEntry{"2", 2}, AxisEntry{"3", 0},
                                           AxisEntry{"-1", 0}, AxisEntry{"2147483647", 0}));

TEST_F(PanelTest, EditedValuesDriveTheChannelAndTheDescription) {
  useSpy();
  activate();
  spy.values[0] = 0.5;
  void *instance = create(KIND_CHANNEL);
  std::vector<XEditResult> edits;
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) {
    edits.push_back(values.enter(vp, "Offset", "1"));
    edits.push_back(values.enter(vp, "Scale", "2.5"));
  });
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].setResult, 1);
  EXPECT_EQ(edits[0].readBack, XValue{1.0});
  EXPECT_EQ(edits[1].setResult, 1);
  EXPECT_EQ(edits[1].readBack, XValue{2.5});
  EXPECT_STREQ(describe(KIND_CHANNEL, instance), " Scale: 2.50");
  // The typed values reach the evaluation at once: 0.5 * 2.5 + 1 + 3 = 5.25, where 3 is the
  // incoming value.
  EXPECT_EQ(channel(instance, 0.0, 3.0), 0.5 * 2.5 + 1.0 + 3.0);
  // Nothing is undone when the panel closes, and a new panel shows the values kept.
  std::vector<XControl> shown;
  // The second panel reads the instance anew, so it shows the edits, not the defaults.
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) { shown = values.controls(vp); });
  EXPECT_EQ(shown[0].shown(), "1 m");
  EXPECT_EQ(shown[1].shown(), "2.5 m");
}

}  // namespace
}  // namespace zq::test
