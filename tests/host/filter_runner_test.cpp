// The host's side of an image filter's record: what setRGB and setAlpha store and count
// for writes inside the image, outside it, with a null colour, into an output without
// alpha, while tracing, after the image is done, and around a filter run inside another.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "zqhost/evaluation.hpp"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"

namespace {

// What the filter under test does with the record it is handed; a run inside a run does
// innerScript.
std::function<void(const FilterEvalRecord &)> script, innerScript;
int depth = 0;
FilterEvalRecord kept{};  // a copy of the latest record, as a module could keep one
void scriptedProcess(void *, const FilterEvalRecord *image) {
  kept = *image;
  ++depth;
  struct Leave {
    ~Leave() { --depth; }
  } leave;
  (depth > 1 ? innerScript : script)(*image);
}

class FilterRunnerTest : public ::testing::Test {
 protected:
  FilterRunnerTest() { server.record.filter.process = &scriptedProcess; }
  zq::FilterResult run(const zq::Image &in) { return zq::runFilter(handler, in); }

  zq::Host host;
  zq::HandlerServer server{ZQ_CLASS_IMAGE_FILTER_HANDLER};
  zq::HandlerInstance handler{host, server};
};

struct WriteCase {
  const char *name;
  bool alpha;  // whether the image has alpha
  std::int32_t x, y;
  bool nullColour;
  std::size_t rgbWrites, alphaWrites, badWrites;
  bool stored;  // whether pixel (x, y) holds the written values
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class FilterWrites : public FilterRunnerTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FilterWrites, AreStoredAndCountedOnlyInsideTheImage) {
  const WriteCase &c = GetParam();
  for (const bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "tracing" : "not tracing");
    host.trace().setOn(tracing);
    const std::size_t violationsBefore = host.accounting().violations().size();
    script = [&](const FilterEvalRecord &r) {
      const float rgb[3] = {0.25f, 0.5f, 0.75f};
      r.setRGB(c.x, c.y, c.nullColour ? nullptr : rgb);
      r.setAlpha(c.x, c.y, 0.125f);
    };
    const zq::Image in = zq::Image::make(3, 2, c.alpha);
    const zq::FilterResult out = run(in);
    EXPECT_EQ(out.rgbWrites, c.rgbWrites);
    EXPECT_EQ(out.alphaWrites, c.alphaWrites);
    EXPECT_EQ(out.badWrites, c.badWrites);
    EXPECT_EQ(host.accounting().violations().size() - violationsBefore, c.badWrites);
    std::size_t nonZero = 0;
    for (const auto *plane : {&out.image.red, &out.image.green, &out.image.blue, &out.image.alpha})
      for (float v : *plane) nonZero += v != 0.0f;
    if (c.stored) {
      const std::size_t i = out.image.index(c.x, c.y);
      EXPECT_EQ(out.image.red[i], 0.25f);
      EXPECT_EQ(out.image.green[i], 0.5f);
      EXPECT_EQ(out.image.blue[i], 0.75f);
    }
    if (c.alphaWrites) {
      EXPECT_EQ(out.image.alpha[out.image.index(c.x, c.y)], 0.125f);
    }
    EXPECT_EQ(nonZero, (c.stored ? 3u : 0u) + c.alphaWrites) << "nothing but that pixel written";
    // A null colour is passed over before it is traced, as there is nothing to record.
    EXPECT_EQ(host.trace().of("FilterEvalRecord", 9).size(), tracing && !c.nullColour ? 1u : 0u);
    EXPECT_EQ(host.trace().of("FilterEvalRecord", 10).size(), tracing ? 1u : 0u);
    host.trace().clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FilterWrites,
                         ::testing::Values(WriteCase{"Inside", true, 2, 1, false, 1, 1, 0, true},
                                           WriteCase{"InsideWithoutAlpha", false, 1, 0, false, 1, 0, 0, true},
                                           WriteCase{"NullColour", true, 1, 1, true, 0, 1, 0, false},
                                           WriteCase{"LeftOfTheImage", true, -1, 0, false, 0, 0, 2, false},
                                           WriteCase{"RightOfTheImage", true, 3, 0, false, 0, 0, 2, false},
                                           WriteCase{"BelowTheImage", true, 0, 2, false, 0, 0, 2, false},
                                           WriteCase{"AboveTheImage", false, 0, -1, false, 0, 0, 2, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FilterRunnerTest, ARecordKeptPastItsImageWritesNothing) {
  script = [](const FilterEvalRecord &) {};
  const zq::FilterResult first = run(zq::Image::make(2, 2, true));
  const float rgb[3] = {1.0f, 1.0f, 1.0f};
  kept.setRGB(0, 0, rgb);  // the image is done: there is nothing to write to
  kept.setAlpha(0, 0, 1.0f);
  EXPECT_EQ(first.image.red[0], 0.0f);
  EXPECT_EQ(first.image.alpha[0], 0.0f);
  EXPECT_TRUE(host.accounting().violations().empty());
}

TEST_F(FilterRunnerTest, AFilterThatThrowsLeavesNoImageInProgress) {
  script = [](const FilterEvalRecord &) { throw std::runtime_error("filter failed"); };
  EXPECT_THROW(run(zq::Image::make(2, 2, true)), std::runtime_error);
  const float rgb[3] = {1.0f, 1.0f, 1.0f};
  kept.setRGB(1, 1, rgb);
  script = [](const FilterEvalRecord &r) { r.setAlpha(0, 0, 0.5f); };
  const zq::FilterResult next = run(zq::Image::make(2, 2, true));
  EXPECT_EQ(next.rgbWrites, 0u) << "the write after the throw counted in no later image";
  EXPECT_EQ(next.alphaWrites, 1u);
  EXPECT_EQ(next.image.alpha[0], 0.5f);
}

TEST_F(FilterRunnerTest, AnImageFilteredInsideAnotherLeavesTheOuterOneAsItWas) {
  zq::FilterResult inner;
  script = [&](const FilterEvalRecord &outer) {
    const float red[3] = {1.0f, 0.0f, 0.0f};
    outer.setRGB(0, 0, red);
    innerScript = [](const FilterEvalRecord &r) {
      const float blue[3] = {0.0f, 0.0f, 1.0f};
      r.setRGB(2, 2, blue);
      r.setRGB(1, 1, blue);
    };
    inner = run(zq::Image::make(3, 3, false));
    outer.setRGB(1, 0, red);
    outer.setAlpha(1, 0, 0.5f);
  };
  const zq::FilterResult out = run(zq::Image::make(2, 1, true));
  EXPECT_EQ(out.rgbWrites, 2u);
  EXPECT_EQ(out.alphaWrites, 1u);
  EXPECT_EQ(out.image.red, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(out.image.blue, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(inner.rgbWrites, 2u);
  EXPECT_EQ(inner.image.blue[inner.image.index(2, 2)], 1.0f);
  EXPECT_EQ(inner.image.blue[inner.image.index(1, 1)], 1.0f);
}

}  // namespace
