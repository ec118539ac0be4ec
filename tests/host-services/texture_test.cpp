// The host's procedural textures and texture editor, through their service tables: what a
// texture writes and gives, its layers, its saved form, and misuse recorded as such.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "module_fixture.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/stream.hpp"
#include "zqhost/textures.hpp"

namespace zq::test {
namespace {

// Drives the host's texture functions through their service table and checks the outcome through
// the TextureServices object of the same Host. The fixture makes textures from lists of layers,
// evaluates them at hand-built sample points, and at teardown destroys what is left and compares
// the recorded misuse with the number the test declared. Expected values are mostly exact, because
// the inputs are fractions that floating point holds without rounding. The last test follows
// texture editor entries in the same way, with a Host of its own.
SamplePoint sampleAt(double x, double y, double z, double along = 0.0, int axis = 2) {
  SamplePoint s{};
  s.wPos[0] = s.oPos[0] = x;
  s.wPos[1] = s.oPos[1] = y;
  s.wPos[2] = s.oPos[2] = z;
  s.axisCoord = along;
  s.axis = s.sampleAxis = axis;
  return s;
}

// The kind stays at the default, so the tests built on this rely on a new layer showing colourA
// alone, wherever it is sampled.
Layer constant(float value, float opacity = 1.0f, BlendMode blend = BlendMode::Normal) {
  Layer l;
  l.colourA = {value, value, value};
  l.opacity = opacity;
  l.blend = blend;
  return l;
}

class TextureServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { host.trace().setOn(true); }
  // Leftover textures are destroyed before the live-object check, so a test need not destroy its
  // own. The violations are counted last, so misuse by these destroys would show up too.
  void TearDown() override {
    for (ZqTextureID t : textures.handles()) fns.destroy(t);
    EXPECT_TRUE(host.accounting().liveObjects().empty());
    EXPECT_EQ(host.accounting().violations().size(), expectedViolations);
  }
  // All textures made here share &userData and the name "test"; the user data search and the
  // expected error text depend on that. setLayers throws HostError for a layer it refuses.
  ZqTextureID make(std::int32_t type, std::vector<Layer> layers = {}) {
    ZqTextureID t = fns.create(type, "test", nullptr, &userData);
    textures.setLayers(t, std::move(layers));
    return t;
  }
  // Evaluates into a buffer with guards past the documented size.
  double eval(ZqTextureID t, const SamplePoint &s, std::array<double, 8> &out) {
    // No layer here yields -77, so a slot that still holds it was not written.
    out.fill(-77.0);
    // The result is the weight left for whatever lies beneath: 0.0 under an opaque layer, 1.0 when
    // nothing is covered.
    return fns.evaluate(t, &s, out.data());
  }
  // Drops the weight and gives the first output alone, so a value from a partly covering stack
  // looks the same as one from an opaque stack.
  double scalar(ZqTextureID t, const SamplePoint &s) {
    std::array<double, 8> out;
    eval(t, s, out);
    return out[0];
  }

  // Must stay declared before the two references below, which are initialised from it in
  // declaration order.
  Host host;
  TextureServices &textures = host.set<TextureServices>();
  const TextureFunctions &fns = *static_cast<const TextureFunctions *>(host.services().peek(ZQ_TEXTURE_FUNCTIONS));
  int userData = 0;
  std::size_t expectedViolations = 0;  // misuse a test commits on purpose
};

TEST_F(TextureServiceTest, WritesOnlyWhatItsValueTypeHolds) {
  std::array<double, 8> out;
  const ZqTextureID s = make(ZQ_TEXTURE_SCALAR, {constant(0.5f)});
  EXPECT_EQ(eval(s, sampleAt(0, 0, 0), out), 0.0);
  EXPECT_EQ(out[0], 0.5);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], -77.0) << i;

  // At opacity 0.5 the weight left is 1 - 0.5 = 0.5, but the colour stays 0.25: the premultiplied
  // 0.125 is divided by the coverage of 0.5.
  const ZqTextureID c = make(ZQ_TEXTURE_COLOUR, {constant(0.25f, 0.5f)});
  EXPECT_EQ(eval(c, sampleAt(0, 0, 0), out), 0.5);
  EXPECT_EQ(out[0], 0.25);
  EXPECT_EQ(out[2], 0.25);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(out[i], -77.0) << i;
  static_assert(ZQ_TEXTURE_OUTPUT_DOUBLES >= 3);
}

// The value is written as 0 even though nothing is covered; it does not keep the -77 that eval put
// there.
TEST_F(TextureServiceTest, EmptyStackCoversNothing) {
  std::array<double, 8> out;
  EXPECT_EQ(eval(make(ZQ_TEXTURE_SCALAR), sampleAt(1, 2, 3), out), 1.0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(eval(make(ZQ_TEXTURE_COLOUR), sampleAt(1, 2, 3), out), 1.0);
  EXPECT_EQ(out[0], 0.0);
}

// Layers are listed from the bottom up, so red lies under blue. Swapping them would swap the
// expected red and blue shares.
TEST_F(TextureServiceTest, OpacitiesCompositeAndTheColourIsCarriedByTheCoverage) {
  Layer red = constant(0.0f, 0.5f);
  red.colourA = {1.0f, 0.0f, 0.0f};
  Layer blue = constant(0.0f, 0.5f);
  blue.colourA = {0.0f, 0.0f, 1.0f};
  std::array<double, 8> out;
  // Each layer lets half through: 0.5 * 0.5 = 0.25, which leaves a coverage of 0.75 to divide by.
  const double weight = eval(make(ZQ_TEXTURE_COLOUR, {red, blue}), sampleAt(0, 0, 0), out);
  EXPECT_EQ(weight, 0.25);
  // Over nothing: red 0.5 under blue 0.5 gives premultiplied (0.25, 0, 0.5) over 0.75.
  EXPECT_DOUBLE_EQ(out[0], 0.25 / 0.75);
  EXPECT_DOUBLE_EQ(out[2], 0.5 / 0.75);
}

struct BlendCase {
  BlendMode mode;
  double expected;  // 0.5 below, 0.25 on top at opacity 0.5
};

class TextureBlendTest : public TextureServiceTest, public ::testing::WithParamInterface<BlendCase> {};

// The blended value is mixed with the one below by the opacity. Add: 0.5 + 0.25 = 0.75, then 0.5 *
// 0.5 + 0.5 * 0.75 = 0.625. Multiply: 0.5 * 0.25 = 0.125, then 0.25 + 0.0625 = 0.3125.
TEST_P(TextureBlendTest, BlendModesWithOpacity) {
  const auto c = GetParam();
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, {constant(0.5f), constant(0.25f, 0.5f, c.mode)});
  EXPECT_DOUBLE_EQ(scalar(t, sampleAt(0, 0, 0)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, TextureBlendTest,
                         ::testing::Values(BlendCase{BlendMode::Normal, 0.375}, BlendCase{BlendMode::Add, 0.625},
                                           BlendCase{BlendMode::Subtract, 0.375},
                                           BlendCase{BlendMode::Multiply, 0.3125},
                                           BlendCase{BlendMode::Difference, 0.375}));

// Black to white, so the scalar output is the layer's own mixing factor and can be compared
// directly with 0 to 1.
Layer ramp01() {
  Layer l;
  l.colourA = {0.0f, 0.0f, 0.0f};
  l.colourB = {1.0f, 1.0f, 1.0f};
  return l;
}

// The variants each differ from the first texture in one setting, so a difference in the output
// can be put down to that setting.
TEST_F(TextureServiceTest, FractalNoiseIsBoundedDeterministicAndShapedByItsSettings) {
  Layer noise = ramp01();
  noise.kind = LayerKind::FractalNoise;
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, {noise});
  Layer oneOctave = noise;
  oneOctave.octaves = 1;
  const ZqTextureID t1 = make(ZQ_TEXTURE_SCALAR, {oneOctave});
  Layer flat = noise;
  flat.contrast = 0.0f;
  const ZqTextureID tFlat = make(ZQ_TEXTURE_SCALAR, {flat});
  Layer big = noise;
  big.size = {4.0f, 4.0f, 4.0f};
  const ZqTextureID tBig = make(ZQ_TEXTURE_SCALAR, {big});

  // Started at the wrong ends of the range, so the first sample replaces both.
  double lo = 1.0, hi = 0.0;
  int octaveDiffers = 0;
  for (int i = 0; i < 500; ++i) {
    const SamplePoint s = sampleAt(0.173 * i, -0.291 * i, 0.05 * i);
    const double v = scalar(t, s);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
    // Evaluating twice at one point must give the identical value, hence equality without a
    // tolerance.
    EXPECT_EQ(v, scalar(t, s));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    octaveDiffers += v != scalar(t1, s);
    // With no contrast the noise collapses to the middle of the ramp at each sample.
    EXPECT_EQ(scalar(tFlat, s), 0.5);
    // Size 4 stretches the pattern four times, so a point four times as far out must show the same
    // value.
    const SamplePoint scaled = sampleAt(4 * 0.173 * i, 4 * -0.291 * i, 4 * 0.05 * i);
    EXPECT_NEAR(scalar(tBig, scaled), v, 1e-12);
  }
  // A constant 0.5 would pass the range checks above; these bounds demand that the noise really
  // varies.
  EXPECT_LT(lo, 0.3);
  EXPECT_GT(hi, 0.7);
  EXPECT_GT(octaveDiffers, 400);
  // Lattice points of gradient noise are zero: the fBm's first octave gives 0.5 there.
  EXPECT_EQ(scalar(t1, sampleAt(3, -7, 12)), 0.5);
}

// The position is scaled from start to end and clamped: with 1 to 3, a coordinate of 2 gives (2 -
// 1) / 2 = 0.5, while 0 and 5 give 0 and 1.
TEST_F(TextureServiceTest, GradientRunsAlongTheSampleAxisOrItsOwn) {
  Layer along = ramp01();
  along.kind = LayerKind::Gradient;
  along.start = 1.0f;
  along.end = 3.0f;
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, {along});
  EXPECT_EQ(scalar(t, sampleAt(9, 9, 9, 2.0)), 0.5);
  EXPECT_EQ(scalar(t, sampleAt(9, 9, 9, 0.0)), 0.0);
  EXPECT_EQ(scalar(t, sampleAt(9, 9, 9, 5.0)), 1.0);
  // With its own axis the layer reads y and ignores the axis coordinate of 100: (1.5 - 1) / 2 =
  // 0.25.
  Layer onY = along;
  onY.gradientAxis = 1;
  const ZqTextureID ty = make(ZQ_TEXTURE_SCALAR, {onY});
  EXPECT_EQ(scalar(ty, sampleAt(0, 1.5, 0, 100.0)), 0.25);
  // A gradient of zero width becomes a step instead of dividing by zero, and the start itself
  // already belongs to the far side.
  Layer step = along;
  step.end = step.start;
  const ZqTextureID ts = make(ZQ_TEXTURE_SCALAR, {step});
  EXPECT_EQ(scalar(ts, sampleAt(0, 0, 0, 0.999)), 0.0);
  EXPECT_EQ(scalar(ts, sampleAt(0, 0, 0, 1.0)), 1.0);
}

// At time 0 there is a crest at the centre and a trough half a unit out. Speed 2 for 0.25 moves
// the wave by 0.5, which swaps the two.
TEST_F(TextureServiceTest, RipplesMoveOutwardWithTime) {
  Layer rings = ramp01();
  rings.kind = LayerKind::Ripples;
  rings.speed = 2.0f;
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, {rings});
  EXPECT_DOUBLE_EQ(scalar(t, sampleAt(0, 0, 0)), 1.0);
  EXPECT_NEAR(scalar(t, sampleAt(0.5, 0, 0)), 0.0, 1e-12);
  fns.setTime(t, 0.25, 7);  // half a wave out
  EXPECT_NEAR(scalar(t, sampleAt(0, 0, 0)), 0.0, 1e-12);
  EXPECT_NEAR(scalar(t, sampleAt(0, 0.5, 0)), 1.0, 1e-12);
  // Closes the update that setTime opened; the time and frame remain readable afterwards.
  fns.endUpdate(t);
  EXPECT_EQ(textures.time(t), 0.25);
  EXPECT_EQ(textures.frame(t), 7);
}

TEST_F(TextureServiceTest, LayerReadsTheSecondPositionWhenAsked) {
  Layer g = ramp01();
  g.kind = LayerKind::Gradient;
  g.gradientAxis = 0;
  g.position = LayerPosition::Second;
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, {g});
  SamplePoint s = sampleAt(0, 0, 0);
  // sampleAt fills both positions alike, so only this change tells them apart: reading the first
  // position would give 0.
  s.oPos[0] = 0.75;
  EXPECT_EQ(scalar(t, s), 0.75);
}

TEST_F(TextureServiceTest, AnySampleGivesAFiniteValueInRange) {
  std::vector<Layer> all;
  for (auto kind : {LayerKind::FractalNoise, LayerKind::Ripples, LayerKind::Gradient, LayerKind::Checkerboard}) {
    Layer l = ramp01();
    l.kind = kind;
    // Four layers at opacity 0.5 leave 0.5 to the fourth power, the weight of 0.0625 expected
    // below whatever the position.
    l.opacity = 0.5f;
    all.push_back(l);
  }
  const ZqTextureID t = make(ZQ_TEXTURE_COLOUR, all);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Besides NaN and the infinities, 4.0e9 and -2.2e9 lie outside the 32-bit integer range and
  // 1e-310 is subnormal. The sample passes v as the axis coordinate as well, so the gradient meets
  // it too.
  for (double v : {nan, inf, -inf, 1e300, -1e300, 4.0e9, -2.2e9, 1e-310}) {
    std::array<double, 8> out;
    const double w = eval(t, sampleAt(v, -v, v, v), out);
    EXPECT_EQ(w, 0.0625);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::isfinite(out[i])) << v;
      EXPECT_GE(out[i], 0.0);
      EXPECT_LE(out[i], 1.0);
    }
  }
}

TEST_F(TextureServiceTest, SavedFormComesBackBitForBit) {
  Layer a = ramp01();
  a.kind = LayerKind::FractalNoise;
  a.blend = BlendMode::Multiply;
  a.opacity = 0.3f;
  a.colourA = {0.1f, 0.2f, 0.3f};
  a.centre = {1.5f, -2.25f, 0.1f};
  a.size = {0.7f, 1.3f, -2.0f};
  a.octaves = 7;
  a.contrast = 1.7f;
  a.speed = 0.4f;
  Layer b = ramp01();
  b.kind = LayerKind::Gradient;
  b.position = LayerPosition::Second;
  b.gradientAxis = 2;
  b.start = -1.0f;
  b.end = 0.1f;
  const ZqTextureID t = make(ZQ_TEXTURE_COLOUR, {a, b});
  StreamWriter writer;
  // Save, load and copy return null for success and something else for failure.
  EXPECT_EQ(fns.save(t, writer.record()), nullptr);
  const SavedItems items = writer.take();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<SavedBlock>(items[0].value).token, "ProcTexture");

  // Starts without layers, so whatever it holds afterwards came from the saved block.
  const ZqTextureID back = make(ZQ_TEXTURE_COLOUR);
  StreamReader reader(items);
  EXPECT_EQ(fns.load(back, reader.record()), nullptr);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(textures.layers(back), textures.layers(t));
  for (int i = 0; i < 100; ++i) {
    const SamplePoint s = sampleAt(0.37 * i, 0.11 * i, -0.23 * i, 0.01 * i);
    std::array<double, 8> x, y;
    EXPECT_EQ(eval(t, s, x), eval(back, s, y));
    // Compares all eight doubles, including the guards past the colour, which both calls must
    // leave alone.
    EXPECT_EQ(x, y);
  }
}

TEST_F(TextureServiceTest, DamagedSavedFormIsNeverTrustedBeyondWhatItHolds) {
  const std::vector<Layer> own = {constant(0.5f)};
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, own);
  // All loads go into the same texture, so the checks after a refused load show that its earlier
  // layers survived.
  auto loadInto = [&](const SavedItems &items) {
    StreamReader reader(items);
    return fns.load(t, reader.record());
  };
  // No block: the layers stay.
  EXPECT_NE(loadInto({}), nullptr);
  EXPECT_EQ(textures.layers(t), own);
  // Unknown version: the layers stay.
  SavedBlock future{ZQ_FOURCC('P', 'T', 'E', 'X'), "ProcTexture", {}};
  // The header holds the version, the value type and the number of layers; version 1 is the one
  // accepted further down.
  future.items.push_back({std::vector<std::int32_t>{2, ZQ_TEXTURE_SCALAR, 1}});
  EXPECT_NE(loadInto({{future}}), nullptr);
  EXPECT_EQ(textures.layers(t), own);
  // Announces 1000000 layers, holds one with wild numbers and one cut short.
  SavedBlock wild{ZQ_FOURCC('P', 'T', 'E', 'X'), "ProcTexture", {}};
  wild.items.push_back({std::vector<std::int32_t>{1, ZQ_TEXTURE_SCALAR, 1000000}});
  SavedBlock layer{ZQ_FOURCC('L', 'A', 'Y', 'R'), "Layer", {}};
  layer.items.push_back({std::vector<std::int32_t>{99, -5, 7, 0, 40}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  layer.items.push_back({std::vector<float>{nan, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0.0f, nan, 1e38f, nan, nan, nan, nan}});
  wild.items.push_back({layer});
  SavedBlock shortLayer{ZQ_FOURCC('L', 'A', 'Y', 'R'), "Layer", {}};
  shortLayer.items.push_back({std::vector<std::int32_t>{1}});
  wild.items.push_back({shortLayer});
  // A non-null result does not mean the texture is unchanged: here the damage is reported and the
  // readable layers still replace the old ones.
  EXPECT_NE(loadInto({{wild}}), nullptr);
  const auto &loaded = textures.layers(t);
  // The list follows the blocks that are present, not the announced count.
  ASSERT_EQ(loaded.size(), 2u);
  for (const Layer &l : loaded) EXPECT_EQ(checkLayer(l), "") << checkLayer(l);
  EXPECT_EQ(loaded[0].kind, LayerKind::Constant);
  EXPECT_EQ(loaded[0].octaves, 1);
  // The zero and the NaN are replaced by 1, while 1e38 is finite and stays.
  EXPECT_EQ(loaded[0].size, (std::array<float, 3>{1.0f, 1.0f, 1e38f}));
  EXPECT_EQ(loaded[1].kind, LayerKind::FractalNoise);
  EXPECT_EQ(loaded[1].opacity, 1.0f);  // the rest as a new layer
  EXPECT_TRUE(std::isfinite(scalar(t, sampleAt(1, 2, 3))));
}

// Layers, value type and time come from the source, so the scalar texture turns into a colour one,
// while the user data stays with the destination. The destination is the first argument.
TEST_F(TextureServiceTest, CopyTakesTheContentAndKeepsTheIdentity) {
  int otherData = 0;
  const ZqTextureID from = make(ZQ_TEXTURE_COLOUR, {constant(0.1f)});
  fns.setTime(from, 2.0, 60);
  fns.endUpdate(from);
  const ZqTextureID to = fns.create(ZQ_TEXTURE_SCALAR, "other", nullptr, &otherData);
  EXPECT_EQ(fns.copy(to, from), nullptr);
  EXPECT_EQ(textures.layers(to), textures.layers(from));
  EXPECT_EQ(textures.valueType(to), ZQ_TEXTURE_COLOUR);
  EXPECT_EQ(textures.time(to), 2.0);
  EXPECT_EQ(fns.userData(to), &otherData);
  EXPECT_EQ(fns.userData(from), &userData);
}

// Two textures share &userData, so destroying the newer one must bring the older one back as the
// answer.
TEST_F(TextureServiceTest, AnInstancesNewestLiveTextureIsFoundByItsUserData) {
  int otherData = 0;
  const ZqTextureID older = make(ZQ_TEXTURE_SCALAR);
  const ZqTextureID other = fns.create(ZQ_TEXTURE_SCALAR, "other", nullptr, &otherData);
  const ZqTextureID newer = make(ZQ_TEXTURE_COLOUR);
  EXPECT_EQ(textures.newestWithUserData(&userData), newer);
  EXPECT_EQ(textures.newestWithUserData(&otherData), other);
  fns.destroy(newer);
  EXPECT_EQ(textures.newestWithUserData(&userData), older);
  fns.destroy(older);
  EXPECT_EQ(textures.newestWithUserData(&userData), nullptr);
  EXPECT_EQ(textures.newestWithUserData(&otherData), other);
  EXPECT_EQ(textures.newestWithUserData(nullptr), nullptr);
}

TEST_F(TextureServiceTest, CreateRefusesUnknownTypesAndInjectedFaults) {
  EXPECT_EQ(fns.create(2, "x", nullptr, nullptr), nullptr);
  EXPECT_EQ(fns.create(0, "x", nullptr, nullptr), nullptr);
  // Makes just the next create fail; the one after it succeeds, and the live count of 1 shows that
  // the refused calls left no object behind.
  textures.failCreates(1);
  EXPECT_EQ(fns.create(ZQ_TEXTURE_SCALAR, "x", nullptr, nullptr), nullptr);
  const ZqTextureID t = fns.create(ZQ_TEXTURE_SCALAR, "x", nullptr, nullptr);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(host.accounting().liveCount(ObjectKind::Texture), 1u);
  // Null is accepted everywhere and does nothing.
  std::array<double, 8> out;
  EXPECT_EQ(eval(nullptr, sampleAt(0, 0, 0), out), 1.0);
  EXPECT_EQ(out[0], -77.0);
  fns.destroy(nullptr);
  fns.setTime(nullptr, 1, 1);
  EXPECT_EQ(fns.userData(nullptr), nullptr);
  EXPECT_TRUE(host.accounting().violations().empty());
}

// Evaluate, a second destroy and userData on a dead handle make three violations, yet they return
// the same as for null and leave the output untouched.
TEST_F(TextureServiceTest, DeadHandlesAreRecordedAsMisuse) {
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR, {constant(0.5f)});
  fns.destroy(t);
  std::array<double, 8> out;
  EXPECT_EQ(eval(t, sampleAt(0, 0, 0), out), 1.0);
  EXPECT_EQ(out[0], -77.0);
  fns.destroy(t);
  EXPECT_EQ(fns.userData(t), nullptr);
  EXPECT_EQ(host.accounting().violations().size(), 3u);
  // The id is not given again: a new texture is a new handle.
  EXPECT_NE(make(ZQ_TEXTURE_SCALAR), t);
  // Tells the teardown that these three were intended; without it the count there would not match.
  expectedViolations = 3;
}

TEST_F(TextureServiceTest, EndOfUpdateWithoutSetTimeIsMisuse) {
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR);
  fns.setTime(t, 1.0, 30);
  fns.endUpdate(t);
  EXPECT_TRUE(host.accounting().violations().empty());
  // The earlier setTime was already closed by the endUpdate before it, so this one has nothing to
  // end.
  fns.endUpdate(t);
  ASSERT_EQ(host.accounting().violations().size(), 1u);
  expectedViolations = 1;
}

// Layers are counted from zero, so the second one is reported as layer 1.
TEST_F(TextureServiceTest, SetLayersNamesTheLayerAndFieldItRefuses) {
  const ZqTextureID t = make(ZQ_TEXTURE_SCALAR);
  Layer bad = constant(0.5f, 1.5f);
  try {
    textures.setLayers(t, {constant(0.1f), bad});
    FAIL() << "no error";
  } catch (const HostError &e) {
    EXPECT_STREQ(e.what(), "texture \"test\" layer 1: opacity 1.5, expected 0 to 1");
  }
  Layer zero;
  zero.size[1] = 0.0f;
  EXPECT_NE(checkLayer(zero), "");
  EXPECT_EQ(checkLayer(sanitized(zero)), "");
  EXPECT_THROW(textures.setLayers(t, std::vector<Layer>(kMaxLayers + 1)), HostError);
  // A refused list is dropped as a whole: the valid first layer of the earlier call was not kept
  // either.
  EXPECT_TRUE(textures.layers(t).empty());
}

TEST_F(TextureServiceTest, EverySlotCallIsTraced) {
  const ZqTextureID t = fns.create(ZQ_TEXTURE_SCALAR, "traced", nullptr, &userData);
  SamplePoint s = sampleAt(0, 0, 0);
  double out[ZQ_TEXTURE_OUTPUT_DOUBLES];
  fns.evaluate(t, &s, out);
  fns.setTime(t, 0.5, 15);
  fns.endUpdate(t);
  fns.userData(t);
  fns.destroy(t);
  std::vector<int> slots;
  for (const auto &e : host.trace().of(ZQ_TEXTURE_FUNCTIONS)) slots.push_back(e.slot);
  // Positions in the function table in call order: create, evaluate, setTime, endUpdate, userData,
  // destroy. Moving an entry of the table changes them.
  EXPECT_EQ(slots, (std::vector<int>{3, 10, 6, 7, 19, 4}));
  // Argument 0 is the texture, so the time is argument 1.
  EXPECT_EQ(host.trace().of(ZQ_TEXTURE_FUNCTIONS, 6)[0].args[1], traced(0.5));
}

TEST(TextureEditorServiceTest, EntriesAreAccountedFromSubscribeToRelease) {
  Host host;
  const auto &editor = *static_cast<const TextureEditor *>(host.services().peek(ZQ_TEXTURE_EDITOR));
  auto &entries = host.set<TextureEditorServices>();
  auto onEvent = [](ZqTextureID, void *, std::int32_t) -> std::int32_t { return 1; };
  const ZqEditorEntryID e = editor.subscribe("TextureFilter", 0x1E, 0, nullptr, nullptr, onEvent);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(entries.findClient("TextureFilter"), e);
  EXPECT_EQ(entries.entry(e)->flags, 0x1Eu);
  EXPECT_EQ(host.accounting().liveCount(ObjectKind::EditorEntry), 1u);
  editor.open(e, nullptr, "Title");
  ASSERT_EQ(entries.openings().size(), 1u);
  EXPECT_EQ(entries.openings()[0].title, "Title");
  editor.release(e);
  EXPECT_EQ(host.accounting().liveCount(ObjectKind::EditorEntry), 0u);
  EXPECT_TRUE(host.accounting().violations().empty());
  // The entry is dead by now, so this release and the open after it count as one violation each;
  // releasing null adds none.
  editor.release(e);  // twice
  editor.open(e, nullptr, nullptr);
  EXPECT_EQ(host.accounting().violations().size(), 2u);
  editor.release(nullptr);
  EXPECT_EQ(host.accounting().violations().size(), 2u);
}

}  // namespace
}  // namespace zq::test
