// The texture channel and the texture motion through the loaded module: the result
// arithmetic, the sample each hands the texture, and what each leaves alone.
#include <cmath>
#include <cstring>

#include "pattern_fixture.hpp"
#include "texture_driver.h"

namespace zq::test {
namespace {

TextureDriver &driverOf(void *instance) { return *static_cast<TextureDriver *>(instance); }

// The members every evaluation sets the same way, whatever its kind.
void expectFixedMembers(const SamplePoint &s, int axis, double spot) {
  // The normals are unit vectors along the chosen axis: for axis 1 they are 0, 1, 0.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.size[i], 1.0);
    EXPECT_EQ(s.wNorm[i], i == axis ? 1.0 : 0.0);
    EXPECT_EQ(s.oNorm[i], i == axis ? 1.0 : 0.0);
  }
  for (int i = 0; i < 9; ++i) {
    // The ones stand at 0, 3 and 6, the first of each group of three, and not on the diagonal at
    // 0, 4 and 8. Both matrices are the same for every axis.
    EXPECT_EQ(s.xfrm[i], (i == 0 || i == 3 || i == 6) ? 1.0 : 0.0);
    EXPECT_EQ(s.ixfrm[i], (i == 0 || i == 3 || i == 6) ? 1.0 : 0.0);
  }
  EXPECT_EQ(s.spotSize, spot);
  EXPECT_EQ(s.axis, axis);
  EXPECT_EQ(s.sampleAxis, axis);
  // Every byte not named is zero.
  const auto *bytes = reinterpret_cast<const unsigned char *>(&s);
  // These ranges are byte offsets into SamplePoint, covering the stretches between the members
  // checked by name. They hold only for its present layout: a member added or moved shifts them.
  for (int i = 120; i < 152; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  for (int i = 168; i < 208; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  for (int i = 352; i < 396; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  for (int i = 404; i < 432; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

// One evaluation: the instance's settings, what the spy texture delivers, the value coming in and
// the channel's result.
struct ChannelCase {
  const char *name;
  float scale, offset;
  double texture;  // what the texture writes
  int writes;      // doubles it writes (0: nothing)
  double incoming;
  double expected;
};

class ChannelResultTest : public PatternRigTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelResultTest, ResultIsTextureTimesScalePlusOffsetPlusIncoming) {
  const auto &c = GetParam();
  useSpy();
  spy.values[0] = c.texture;
  // With 0 the texture leaves its output alone, and the channel works with the 0.0 it put there
  // beforehand.
  spy.writeCount = c.writes;
  spy.weight = 0.25;  // the channel ignores the weight
  activate();
  void *instance = create(0);
  load(0, instance, floatsIntsOf(c.scale, c.offset, 0));
  EXPECT_EQ(channel(instance, 1.5, c.incoming), c.expected);
  EXPECT_EQ(host.set<ChannelServices>().deliveries(channelId), 1);
  ASSERT_EQ(spy.calls.size(), 1u);
  EXPECT_EQ(spy.calls[0].outputBefore[0], 0.0);  // the texture's slot starts at 0.0
}

// In "fiveFromTheBook", 0.5 * 2 + 1 + 3 = 5; in "writesNothing" the 9.0 never arrives, so 0 * 2 +
// 1 + 3 = 4. The numbers are all exact in binary, which is why results can be compared with plain
// equality.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelResultTest,
                         ::testing::Values(ChannelCase{"scale0", 0.0f, 1.5f, 123.0, 1, 2.0, 3.5},
                                           ChannelCase{"plain", 1.0f, 0.0f, 0.75, 1, 2.0, 2.75},
                                           ChannelCase{"fiveFromTheBook", 2.0f, 1.0f, 0.5, 1, 3.0, 5.0},
                                           ChannelCase{"writesNothing", 2.0f, 1.0f, 9.0, 0, 3.0, 4.0},
                                           ChannelCase{"writesAll", 1.0f, 0.0f, 0.5, ZQ_TEXTURE_OUTPUT_DOUBLES, 0.0,
                                                       0.5},
                                           ChannelCase{"negative", -1.0f, -0.5f, 0.25, 1, 0.0, -0.75}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PatternRigTest, ChannelAddsInDoublePrecisionInOrder) {
  useSpy();
  spy.values[0] = 0.1;
  activate();
  void *instance = create(0);
  load(0, instance, floatsIntsOf(3.0f, 0.2f, 0));
  const double expected = 0.1 * 3.0 + static_cast<double>(0.2f) + 1e16;
  EXPECT_EQ(channel(instance, 0.0, 1e16), expected);
}

class ChannelAxisTest : public PatternRigTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChannelAxisTest, SamplesTheTimeAlongItsAxis) {
  const int axis = GetParam();
  useSpy();
  activate();
  void *instance = create(0);
  load(0, instance, floatsIntsOf(1.0f, 0.0f, axis));
  // Exact in binary, so it can be compared for equality wherever it turns up in the sample.
  const double t = 2.375;
  channel(instance, t, 0.0, 57);
  ASSERT_EQ(spy.calls.size(), 1u);
  const SamplePoint &s = spy.calls[0].sample;
  // The time stands in for a position: with axis 2 the texture is asked about the point 0, 0,
  // 2.375, in both positions alike.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.wPos[i], i == axis ? t : 0.0);
    EXPECT_EQ(s.oPos[i], i == axis ? t : 0.0);
  }
  EXPECT_EQ(s.axisCoord, t);
  expectFixedMembers(s, axis, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Axes, ChannelAxisTest, ::testing::Values(0, 1, 2));

TEST_F(PatternRigTest, ChannelWithTheHostsTextureFollowsTheGradient) {
  activate();
  void *instance = create(0);
  load(0, instance, floatsIntsOf(2.0f, 0.5f, 1));
  // A value gradient over the sample's own coordinate, from 0 at t = 0 to 1 at t = 4.
  Layer ramp = layerOf(LayerKind::Gradient);
  // The colours differ only in their first component, and that is the one the channel uses as its
  // value.
  ramp.colourA = {0.0f, 0.0f, 0.0f};
  ramp.colourB = {1.0f, 0.0f, 0.0f};
  ramp.start = 0.0f;
  ramp.end = 4.0f;
  host.set<TextureServices>().setLayers(driverOf(instance).texture, {ramp});
  // At t = 1 the gradient is a quarter of the way, giving 0.25 * 2 + 0.5 + 10 = 11. Beyond its
  // ends it holds the end values, so t = 8 counts as 1 and t = -1 as 0.
  EXPECT_DOUBLE_EQ(channel(instance, 1.0, 10.0), 0.25 * 2.0 + 0.5 + 10.0);
  EXPECT_DOUBLE_EQ(channel(instance, 8.0, 0.0), 1.0 * 2.0 + 0.5);
  EXPECT_DOUBLE_EQ(channel(instance, -1.0, 0.0), 0.5);
}

class MotionAxisTest : public PatternRigTest, public ::testing::WithParamInterface<int> {};

TEST_P(MotionAxisTest, ChangesOnlyTheAxisComponent) {
  const int axis = GetParam();
  useSpy();
  spy.values[0] = 0.5;
  activate();
  void *instance = create(1);
  load(1, instance, floatsIntsOf(4.0f, 0.25f, axis));
  // Chosen so that a pass through float, or adding and taking away again, would show in the last
  // bits of the components that must stay as they were.
  const std::array<double, 3> position{1.0 / 3.0, -2.0e-7, 1.0e9 + 0.1};
  const std::array<double, 3> second{7.0, 8.0, 9.0};
  const MotionResult r = motion(instance, position, second, 0.75);
  EXPECT_EQ(r.setCalls, 1);
  for (int i = 0; i < 3; ++i) {
    // The chosen component gains 4 * 0.5 + 0.25 = 2.25; the other two must be identical, not
    // merely close.
    if (i == axis)
      EXPECT_EQ(r.position[i], 4.0 * 0.5 + 0.25 + position[i]);
    else
      EXPECT_EQ(r.position[i], position[i]);  // bit for bit as read
  }
  EXPECT_EQ(r.second, second);
  ASSERT_EQ(spy.calls.size(), 1u);
  const SamplePoint &s = spy.calls[0].sample;
  // Unlike the channel, which gives the same point twice, the motion puts the position in wPos and
  // the second vector in oPos.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.wPos[i], position[i]);
    EXPECT_EQ(s.oPos[i], second[i]);
  }
  EXPECT_EQ(s.axisCoord, position[axis]);
  expectFixedMembers(s, axis, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Axes, MotionAxisTest, ::testing::Values(0, 1, 2));

TEST_F(PatternRigTest, MotionReadsSecondVectorThenPositionAtItsTime) {
  useSpy();
  activate();
  void *instance = create(1);
  host.trace().setOn(true);
  motion(instance, {1, 2, 3}, {4, 5, 6}, 1.25);
  // Slot 4 of the record reads a parameter and slot 5 writes one. The trace pins the order of the
  // two reads and the time each is given, and shows that the position is the only thing written.
  const auto gets = host.trace().of("MotionEvalRecord", 4);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].args[0], traced(ZQ_ITEM_PARAM_SECOND));
  EXPECT_EQ(gets[1].args[0], traced(ZQ_ITEM_PARAM_POSITION));
  for (const auto &g : gets) EXPECT_EQ(g.args[1], traced(1.25));
  const auto sets = host.trace().of("MotionEvalRecord", 5);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].args[0], traced(ZQ_ITEM_PARAM_POSITION));
}

// The output buffer holds all the texture service may write: a texture writing every
// double of it changes nothing of the motion's own vector but the axis component.
TEST_F(PatternRigTest, TextureWritingTheWholeBufferLeavesTheVectorAlone) {
  useSpy();
  spy.writeCount = ZQ_TEXTURE_OUTPUT_DOUBLES;
  // Only the first double is the texture's value. The huge ones after it would be plain to see if
  // they ran into the vector or were added to it.
  spy.values = {0.5, 1e300, -1e300, 42.0};
  activate();
  void *instance = create(1);
  const MotionResult r = motion(instance, {1.0, 2.0, 3.0}, {0, 0, 0});
  // A fresh motion instance works along index 1, so the 2.0 there becomes 2.5.
  EXPECT_EQ(r.position, (std::array<double, 3>{1.0, 2.5, 3.0}));
}

TEST_F(PatternRigTest, MotionWithTheHostsNoiseIsDeterministicAndBounded) {
  activate();
  void *instance = create(1);
  Layer noise = layerOf(LayerKind::FractalNoise);
  // The noise runs between these two colours, so its value stays from -1 to 1, which sets the
  // bounds checked in the loop.
  noise.colourA = {-1.0f, 0, 0};
  noise.colourB = {1.0f, 0, 0};
  noise.size = {0.5f, 0.5f, 0.5f};
  host.set<TextureServices>().setLayers(driverOf(instance).texture, {noise});
  double previous = 0.0;
  bool varies = false;
  for (int i = 0; i < 50; ++i) {
    const std::array<double, 3> p{0.37 * i, 1.0 + 0.11 * i, -0.5 * i};
    // The same point is evaluated twice in a row: a result that depended on anything kept from the
    // call before would differ.
    const MotionResult a = motion(instance, p);
    const MotionResult b = motion(instance, p);
    EXPECT_EQ(a.position, b.position);
    const double moved = a.position[1] - p[1];
    EXPECT_GE(moved, -1.0);
    EXPECT_LE(moved, 1.0);
    // The first round is left out because previous is then only its starting 0.0, not a result.
    // One change over the 50 points is enough to rule out a constant.
    varies |= i > 0 && moved != previous;
    previous = moved;
    EXPECT_EQ(a.position[0], p[0]);
    EXPECT_EQ(a.position[2], p[2]);
  }
  EXPECT_TRUE(varies);
}

}  // namespace
}  // namespace zq::test
