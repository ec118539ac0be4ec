// The texture filter through the loaded module: where each pixel samples the texture,
// the blend by the texture's weight, the alpha, and images it cannot or need not read.
#include <cmath>
#include <cstring>

#include "pattern_fixture.hpp"
#include "texture_driver.h"

namespace zq::test {
namespace {

// The cast is unchecked: the instance pointer given out by create is taken to be the TextureDriver
// itself, so pass nothing else here. The tests use it to reach the texture handle when they set
// layers.
TextureDriver &driverOf(void *instance) { return *static_cast<TextureDriver *>(instance); }

// A small image whose pixels all differ: red follows x, green y, blue both.
Image gradientImage(std::int32_t w, std::int32_t h, bool withAlpha = true) {
  Image image = Image::make(w, h, withAlpha);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t i = image.index(x, y);
      // The values are not held to 0 to 1. In the 100 by 50 image red reaches 0.1 + 0.05 x 99 =
      // 5.05 and green falls to 0.9 - 0.07 x 49 = -2.53.
      image.red[i] = 0.1f + 0.05f * static_cast<float>(x);
      image.green[i] = 0.9f - 0.07f * static_cast<float>(y);
      image.blue[i] = 0.3f + 0.01f * static_cast<float>(x + y);
      if (withAlpha) image.alpha[i] = 0.5f + 0.03f * static_cast<float>(x - y);
    }
  return image;
}

class FilterTest : public PatternRigTest {
 protected:
  // The spy has to be in the host's services before activate, because activation is where the
  // module looks up the texture functions. The load then passes scale, offset and axis in the
  // order in which an instance saves them.
  void *filterInstance(float scale, float offset, std::int32_t axis) {
    useSpy();
    activate();
    void *instance = create(2);
    load(2, instance, floatsIntsOf(scale, offset, axis));
    return instance;
  }
};

// The offset lands on the component named by axis. The next component, counting round from 2 to 0,
// starts at -0.5 and the one after it at 0.5, so axis 1 gives component 1 = 0.25, component 2 =
// -0.5 and component 0 = 0.5.
struct CornerCase {
  std::int32_t axis;
  std::array<double, 3> firstPixel;  // with offset 0.25
};

class FilterCornerTest : public FilterTest, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(FilterCornerTest, PixelZeroSamplesTheSquaresCorner) {
  const auto c = GetParam();
  void *instance = filterInstance(1.0f, 0.25f, c.axis);
  filter(instance, gradientImage(4, 2));
  // One evaluation for each of the 4 x 2 pixels. The assertion stops the test before calls[0] is
  // read from an empty list.
  ASSERT_EQ(spy.calls.size(), 8u);
  const SamplePoint &s = spy.calls[0].sample;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.wPos[i], c.firstPixel[i]) << "component " << i;
    EXPECT_EQ(s.oPos[i], c.firstPixel[i]) << "component " << i;
    // The normal is the unit vector along the chosen axis, in both the w and the o fields.
    EXPECT_EQ(s.wNorm[i], i == c.axis ? 1.0 : 0.0);
    EXPECT_EQ(s.oNorm[i], i == c.axis ? 1.0 : 0.0);
  }
  EXPECT_EQ(s.axis, c.axis);
  EXPECT_EQ(s.sampleAxis, c.axis);
}

INSTANTIATE_TEST_SUITE_P(Axes, FilterCornerTest,
                         ::testing::Values(CornerCase{0, {0.25, -0.5, 0.5}}, CornerCase{1, {0.5, 0.25, -0.5}},
                                           CornerCase{2, {-0.5, 0.5, 0.25}}));

TEST_F(FilterTest, DefaultAxisAndOffsetSampleTheCornerAtDepthZero) {
  useSpy();
  activate();
  void *instance = create(2);
  // Nothing is loaded first, so the instance still has the defaults of kind 2: axis 2, offset 0
  // and scale 1.
  filter(instance, gradientImage(3, 3));
  ASSERT_FALSE(spy.calls.empty());
  const SamplePoint &s = spy.calls[0].sample;
  EXPECT_EQ(s.wPos[0], -0.5);
  EXPECT_EQ(s.wPos[1], 0.5);
  EXPECT_EQ(s.wPos[2], 0.0);
  // Axis 0 at offset 0: (0.0, -0.5, 0.5).
  spy.calls.clear();
  // The same instance takes the new axis from a load alone, with no second activation or create.
  load(2, instance, floatsIntsOf(1.0f, 0.0f, 0));
  filter(instance, gradientImage(3, 3));
  EXPECT_EQ(spy.calls[0].sample.wPos[0], 0.0);
  EXPECT_EQ(spy.calls[0].sample.wPos[1], -0.5);
  EXPECT_EQ(spy.calls[0].sample.wPos[2], 0.5);
}

// The steps are 32-bit floats; the coordinates are formed from them in double.
TEST_F(FilterTest, ScaleTwoOnAHundredByFiftyStepsInFloatsAndMapsInDouble) {
  void *instance = filterInstance(2.0f, 0.0f, 2);
  filter(instance, gradientImage(100, 50, false));
  ASSERT_EQ(spy.calls.size(), 5000u);
  // The quotient, 1 / 200 = 0.005, is narrowed to a float and widened again, as the expected
  // positions need. Leaving out the cast would shift them by about 1e-10 and fail the exact
  // comparisons below.
  const double sx = static_cast<float>(1.0 / (100 * 2.0));
  const double sy = static_cast<float>(1.0 / (50 * 2.0));
  struct Pixel {
    int x, y;
  };
  // The picks take in the first pixel, both ends of the top row, the start of the second row, one
  // inner pixel and the last pixel.
  for (Pixel p : {Pixel{0, 0}, Pixel{1, 0}, Pixel{99, 0}, Pixel{0, 1}, Pixel{37, 21}, Pixel{99, 49}}) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    // Calls are recorded row by row from the top, so pixel (37, 21) is call 21 x 100 + 37 = 2137.
    const SamplePoint &s = spy.calls[static_cast<std::size_t>(p.y * 100 + p.x)].sample;
    EXPECT_EQ(s.wPos[0], p.x * sx - 0.5);
    EXPECT_EQ(s.oPos[0], p.x * sx - 0.5);
    EXPECT_EQ(s.wPos[1], 0.5 - p.y * sy);
    EXPECT_EQ(s.oPos[1], 0.5 - p.y * sy);
  }
  // Pixel (1, 0): the float step 0.004999999888241291 less 0.5, not rounded to a float.
  EXPECT_EQ(spy.calls[1].sample.wPos[0], -0.4950000001117587);
  // In single-precision steps, not the exact decimal ones.
  EXPECT_NE(spy.calls[99].sample.wPos[0], 99 * 0.005 - 0.5);
  // At scale 2 the image covers half of the square each way: x ends at 99 x 0.005 - 0.5 = -0.005
  // and y at 0.5 - 49 x 0.01 = 0.01.
  EXPECT_NEAR(spy.calls[99].sample.wPos[0], -0.005, 1e-7);
  EXPECT_NEAR(spy.calls.back().sample.wPos[1], 0.01, 1e-7);
}

TEST_F(FilterTest, ScaleZeroMapsAsScaleOne) {
  void *instance = filterInstance(0.0f, 0.0f, 2);
  filter(instance, gradientImage(7, 5));
  // This has to be a copy, since spy.calls is cleared and filled again by the second run.
  const auto zero = spy.calls;
  spy.calls.clear();
  load(2, instance, floatsIntsOf(1.0f, 0.0f, 2));
  filter(instance, gradientImage(7, 5));
  ASSERT_EQ(zero.size(), spy.calls.size());
  for (std::size_t i = 0; i < zero.size(); ++i)
    EXPECT_EQ(std::memcmp(&zero[i].sample, &spy.calls[i].sample, sizeof(SamplePoint)), 0);
  // -0.0 is zero too.
  spy.calls.clear();
  load(2, instance, floatsIntsOf(-0.0f, 0.0f, 2));
  filter(instance, gradientImage(7, 5));
  // The last pixel is enough here: it is the furthest from the corner, where a different step
  // would move the sample most.
  EXPECT_EQ(std::memcmp(&zero.back().sample, &spy.calls.back().sample, sizeof(SamplePoint)), 0);
}

TEST_F(FilterTest, NegativeScaleRunsFromTheSameCornerTheOtherWay) {
  void *instance = filterInstance(-1.0f, 0.0f, 2);
  // The step is 1 / (4 x -1) = -0.25, which a float holds exactly, so the positions can be
  // compared without a tolerance.
  filter(instance, gradientImage(4, 4));
  ASSERT_EQ(spy.calls.size(), 16u);
  EXPECT_EQ(spy.calls[0].sample.wPos[0], -0.5);
  EXPECT_EQ(spy.calls[0].sample.wPos[1], 0.5);
  EXPECT_EQ(spy.calls[3].sample.wPos[0], -1.25);  // 3 x -0.25 - 0.5
  EXPECT_EQ(spy.calls[15].sample.wPos[1], 1.25);  // 0.5 - 3 x -0.25
}

// The spot is 1 / width in integer division: 1 for a width of 1 and 0 for a wider image, whatever
// the height or scale.
struct SpotCase {
  std::int32_t width;
  double spot;
};

class FilterSpotTest : public FilterTest, public ::testing::WithParamInterface<SpotCase> {};

TEST_P(FilterSpotTest, SpotIsTheWholeNumberQuotientOfOneByWidth) {
  const auto c = GetParam();
  void *instance = filterInstance(1.0f, 0.0f, 2);
  filter(instance, gradientImage(c.width, 2));
  ASSERT_EQ(spy.calls.size(), static_cast<std::size_t>(c.width) * 2);
  for (const auto &call : spy.calls) EXPECT_EQ(call.sample.spotSize, c.spot);
}

INSTANTIATE_TEST_SUITE_P(Widths, FilterSpotTest,
                         ::testing::Values(SpotCase{1, 1.0}, SpotCase{2, 0.0}, SpotCase{3, 0.0}, SpotCase{640, 0.0}));

TEST_F(FilterTest, AlongAxisCoordinateIsTheGreyLevelByPointThreeThrees) {
  void *instance = filterInstance(1.0f, 0.0f, 2);
  Image white = Image::make(2, 1, true);
  white.fill(1.0f, 1.0f, 1.0f);
  filter(instance, white);
  ASSERT_EQ(spy.calls.size(), 2u);
  // The grey level is the sum of the three colours times 0.33333, so white gives 0.99999 and falls
  // just short of 1.
  EXPECT_EQ(spy.calls[0].sample.axisCoord, 3.0 * 0.33333);
  EXPECT_NE(spy.calls[0].sample.axisCoord, 1.0);
  // The output buffer holds the pixel's colour when the texture is asked.
  EXPECT_EQ(spy.calls[0].outputBefore[0], 1.0);
  EXPECT_EQ(spy.calls[0].outputBefore[1], 1.0);
  EXPECT_EQ(spy.calls[0].outputBefore[2], 1.0);
}

// The parameter is the share of the input that is kept: 1 keeps the image and 0 gives the texture
// alone. At 0.25 a red of 0.1 under a texture red of 0.2 becomes 0.1 x 0.25 + 0.2 x 0.75 = 0.175.
class FilterBlendTest : public FilterTest, public ::testing::WithParamInterface<double> {};

TEST_P(FilterBlendTest, BlendsInputAndTextureByTheWeight) {
  const double u = GetParam();
  void *instance = filterInstance(1.0f, 0.0f, 2);
  spy.writeCount = 3;
  // With writeCount at 3 the fourth value is never written to the output.
  spy.values = {0.2, 0.4, 0.6, 0.0};
  spy.weight = u;
  const Image in = gradientImage(5, 3);
  const FilterResult out = filter(instance, in);
  for (std::size_t i = 0; i < in.pixels(); ++i) {
    // The blend is worked out in double and narrowed once at the end. Narrowing earlier could
    // change the last bit, which this exact comparison would catch.
    EXPECT_EQ(out.image.red[i], static_cast<float>(in.red[i] * u + 0.2 * (1.0 - u)));
    EXPECT_EQ(out.image.green[i], static_cast<float>(in.green[i] * u + 0.4 * (1.0 - u)));
    EXPECT_EQ(out.image.blue[i], static_cast<float>(in.blue[i] * u + 0.6 * (1.0 - u)));
    EXPECT_EQ(std::memcmp(&out.image.alpha[i], &in.alpha[i], sizeof(float)), 0);
  }
  if (u == 1.0) {
    EXPECT_EQ(out.image.red, in.red);
  }
  if (u == 0.0) {
    EXPECT_EQ(out.image.red, std::vector<float>(in.pixels(), 0.2f));
  }
}

INSTANTIATE_TEST_SUITE_P(Weights, FilterBlendTest, ::testing::Values(1.0, 0.0, 0.25));

TEST_F(FilterTest, TextureWritingNothingLeavesTheColours) {
  void *instance = filterInstance(1.0f, 0.0f, 2);
  // The output buffer still holds the pixel's own colour, so the blend mixes that colour with
  // itself: c x 0.3 + c x 0.7. Rounding may alter the last bits, hence EXPECT_FLOAT_EQ below.
  spy.writeCount = 0;
  spy.weight = 0.3;
  const Image in = gradientImage(6, 4);
  const FilterResult out = filter(instance, in);
  for (std::size_t i = 0; i < in.pixels(); ++i) {
    EXPECT_FLOAT_EQ(out.image.red[i], in.red[i]);
    EXPECT_FLOAT_EQ(out.image.green[i], in.green[i]);
    EXPECT_FLOAT_EQ(out.image.blue[i], in.blue[i]);
  }
}

TEST_F(FilterTest, AlphaIsCopiedBitForBit) {
  void *instance = filterInstance(1.0f, 0.0f, 2);
  spy.writeCount = 3;
  // A weight of 0 replaces the colours entirely, so alpha is the only part of the input that may
  // come through.
  spy.weight = 0.0;
  Image in = gradientImage(3, 2);
  in.alpha = {0.0f, -0.0f, 1.0f, 2.5f, std::nanf(""), -7.0f};
  const FilterResult out = filter(instance, in);
  // Bytes are compared because == would fail on the NaN, which is unequal to itself, and would not
  // tell -0.0 from 0.0.
  EXPECT_EQ(std::memcmp(out.image.alpha.data(), in.alpha.data(), in.alpha.size() * 4), 0);
  EXPECT_EQ(out.alphaWrites, 6u);
}

TEST_F(FilterTest, EachRowsLinesAreFetchedOncePerPass) {
  void *instance = filterInstance(1.0f, 0.0f, 2);
  const FilterResult out = filter(instance, gradientImage(8, 5), 31);
  // For each row the copy fetches red, green, blue and alpha, and the blend fetches the three
  // colours again: 20 + 15 = 35 fetches. A fetch made per pixel would raise the count.
  EXPECT_EQ(out.lineFetches, 5u * 4 + 5u * 3);
  EXPECT_EQ(out.rgbWrites, 2u * 40);  // copy, then blend
  EXPECT_EQ(out.alphaWrites, 40u);
  EXPECT_EQ(spy.calls.size(), 40u);
  EXPECT_EQ(out.badWrites, 0u);
}

// Fetches depend on the height alone, because a row's 7 lines are asked for before its width
// matters: 0 by 5 gives 35 and -3 by 2 gives 14. With a height of 0 or less there is no row to
// fetch.
struct EmptyCase {
  std::int32_t width, height;
  std::size_t fetches;
};

class FilterEmptyTest : public FilterTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(FilterEmptyTest, NoPixelIsWrittenWithoutWidthOrHeight) {
  const auto c = GetParam();
  void *instance = filterInstance(1.0f, 0.0f, 2);
  // The sizes are set directly instead of through Image::make, which lets them be zero or negative
  // while the image holds no pixels.
  Image in;
  in.width = c.width;
  in.height = c.height;
  const FilterResult out = filter(instance, in);
  EXPECT_EQ(out.rgbWrites, 0u);
  EXPECT_EQ(out.alphaWrites, 0u);
  EXPECT_EQ(out.badWrites, 0u);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_EQ(out.lineFetches, c.fetches);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FilterEmptyTest,
                         ::testing::Values(EmptyCase{0, 5, 5 * 7}, EmptyCase{-3, 2, 2 * 7}, EmptyCase{5, 0, 0},
                                           EmptyCase{5, -2, 0}, EmptyCase{0, 0, 0}, EmptyCase{-1, -1, 0}));

TEST_F(FilterTest, ImageWithoutAlphaIsStillFiltered) {
  void *instance = filterInstance(1.0f, 0.0f, 2);
  spy.writeCount = 3;
  spy.values = {1.0, 0.0, 0.0, 0.0};
  spy.weight = 0.5;
  const Image in = gradientImage(4, 3, false);
  const FilterResult out = filter(instance, in);
  EXPECT_FALSE(out.image.hasAlpha());
  EXPECT_EQ(out.alphaWrites, 0u);
  // 4 x 3 pixels, each written by the copy and again by the blend.
  EXPECT_EQ(out.rgbWrites, 24u);
  EXPECT_EQ(out.image.red[5], static_cast<float>(in.red[5] * 0.5 + 0.5));
  EXPECT_TRUE(host.accounting().violations().empty());
}

// A host whose image lacks a colour buffer: its getLine gives null for red on odd rows.
struct PartialImage {
  // One line of four values serves every buffer and row that is given, so the record's width must
  // not exceed 4.
  static inline std::vector<float> line = std::vector<float>(4, 0.25f);
  static inline int rgbWrites = 0, alphaWrites = 0;
  static const float *getLine(std::int32_t buffer, std::int32_t row) {
    return buffer == ZQ_BUFFER_RED && row % 2 == 1 ? nullptr : line.data();
  }
  static void setRGB(std::int32_t, std::int32_t, const float *) { ++rgbWrites; }
  static void setAlpha(std::int32_t, std::int32_t, float) { ++alphaWrites; }
};

TEST_F(FilterTest, BufferThatCannotBeReadIsPassedOverAndTheRestWritten) {
  void *instance = filterInstance(1.0f, 0.0f, 2);
  // The record is filled by hand, since the filter helper takes a whole Image and has no way to
  // withhold a buffer.
  FilterEvalRecord record{};
  record.width = 4;
  record.height = 4;
  record.getLine = &PartialImage::getLine;
  record.setRGB = &PartialImage::setRGB;
  record.setAlpha = &PartialImage::setAlpha;
  handler(2).call(instance).evaluate(record, 0);
  EXPECT_EQ(PartialImage::alphaWrites, 16);   // alpha of every row
  // Rows 0 and 2 have all their colours: 2 x 4 = 8 pixels in each pass. The texture is asked only
  // for those 8.
  EXPECT_EQ(PartialImage::rgbWrites, 2 * 8);  // both passes, even rows only
  EXPECT_EQ(spy.calls.size(), 8u);
  // And a host without any getLine: nothing read, nothing written, no crash.
  record.getLine = nullptr;
  handler(2).call(instance).evaluate(record, 0);
  // Still the total from the first evaluation, so the second one added no write.
  EXPECT_EQ(PartialImage::rgbWrites, 16);
}

TEST_F(FilterTest, HostTextureIsLaidOverTheImage) {
  activate();
  void *instance = create(2);
  Layer tint;
  tint.colourA = {0.2f, 0.4f, 0.6f};
  // Without the spy the host evaluates the layer itself. An opacity of 0.75 leaves the input a
  // share of 0.25.
  tint.opacity = 0.75f;
  host.set<TextureServices>().setLayers(driverOf(instance).texture, {tint});
  const Image in = gradientImage(5, 4);
  const FilterResult out = filter(instance, in);
  for (std::size_t i = 0; i < in.pixels(); ++i) {
    EXPECT_NEAR(out.image.red[i], in.red[i] * 0.25 + 0.2f * 0.75, 1e-6);
    EXPECT_NEAR(out.image.green[i], in.green[i] * 0.25 + 0.4f * 0.75, 1e-6);
    EXPECT_NEAR(out.image.blue[i], in.blue[i] * 0.25 + 0.6f * 0.75, 1e-6);
  }
  EXPECT_EQ(out.image.alpha, in.alpha);
}

// A scene file may hold any float for the scale; a NaN or infinite one maps every pixel to
// a point the host's texture still evaluates, and the image stays finite.
TEST_F(FilterTest, UnusableScaleStillGivesAFiniteImage) {
  activate();
  void *instance = create(2);
  Layer noise = layerOf(LayerKind::FractalNoise);
  noise.opacity = 0.5f;
  host.set<TextureServices>().setLayers(driverOf(instance).texture, {noise});
  const Image in = gradientImage(6, 3);
  // The last value is the smallest positive float, about 1.4e-45. Its step, 1 / (6 x 1.4e-45), is
  // about 1.2e44 and lies beyond the float range, although the scale itself is neither zero nor
  // infinite.
  for (float scale : {std::nanf(""), INFINITY, -INFINITY, 1e-45f}) {
    load(2, instance, floatsIntsOf(scale, 0.0f, 2));
    const FilterResult out = filter(instance, in);
    EXPECT_EQ(out.rgbWrites, 36u);
    for (std::size_t i = 0; i < in.pixels(); ++i) {
      EXPECT_TRUE(std::isfinite(out.image.red[i])) << scale;
      EXPECT_TRUE(std::isfinite(out.image.blue[i])) << scale;
    }
  }
}

TEST_F(FilterTest, CheckerboardFollowsTheSquare) {
  activate();
  void *instance = create(2);
  Layer checker = layerOf(LayerKind::Checkerboard);
  checker.colourA = {0.0f, 0.0f, 0.0f};
  checker.colourB = {1.0f, 1.0f, 1.0f};
  checker.size = {0.5f, 0.5f, 0.5f};  // two cells across the unit square
  host.set<TextureServices>().setLayers(driverOf(instance).texture, {checker});
  Image in = Image::make(4, 4, true);
  // Mid grey differs from both checker colours, so a pixel the texture failed to cover would show
  // up as 0.5.
  in.fill(0.5f, 0.5f, 0.5f);
  const FilterResult out = filter(instance, in);
  // Pattern space is twice texture space: pixel (0, 0) at (-0.5, 0.5, 0) lies in cell
  // (-1, 1, 0), whose parity is even (colour A); the cell sum's parity picks the colour.
  auto at = [&](int x, int y) { return out.image.red[out.image.index(x, y)]; };
  EXPECT_EQ(at(0, 0), 0.0f);  // -1 + 1 + 0
  EXPECT_EQ(at(2, 0), 1.0f);  // x = 0: 0 + 1 + 0
  EXPECT_EQ(at(0, 2), 1.0f);  // y = 0: -1 + 0 + 0
  EXPECT_EQ(at(2, 2), 0.0f);
}

}  // namespace
}  // namespace zq::test
