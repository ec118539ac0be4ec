// PatternRig's module-wide state, reached through the module's sources: the live counts,
// the release of a kind's texture-editor entry with its last instance, and the frame and
// time the evaluations leave for the panel.
#include <gtest/gtest.h>

#include "loaded_handler.hpp"
#include "texture_driver.h"
#include "zqhost/evaluation.hpp"
#include "zqhost/host.hpp"
#include "zqhost/textures.hpp"

namespace {

const char *const kClients[KIND_COUNT] = {"TextureChannel", "TextureMotion", "TextureFilter"};

int32_t NoEvent(ZqTextureID, void *, int32_t) { return 1; }

class PatternStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < KIND_COUNT; ++k) {
      liveCount[k] = 0;
      editorEntry[k] = nullptr;
    }
    evalFrame = 0;
    evalTime = 0.0;
    const ServiceLookup lookup = zq::Host::lookupFunction();
    for (auto &h : handlers) h.useHost(host);
    ASSERT_EQ(TextureChannelActivate(4, lookup, &handlers[0].record), 0);
    ASSERT_EQ(TextureMotionActivate(4, lookup, &handlers[1].record), 0);
    ASSERT_EQ(TextureFilterActivate(4, lookup, &handlers[2].record), 0);
    // As the interface activation does: the editor service, and one entry per kind.
    PatternTextureEditor = static_cast<TextureEditor *>(lookup(ZQ_TEXTURE_EDITOR, 0));
    auto &editor = host.set<zq::TextureEditorServices>();
    for (int k = 0; k < KIND_COUNT; ++k) editorEntry[k] = editor.subscribe(kClients[k], 0x1E, NoEvent);
    host.trace().setOn(true);
  }
  void TearDown() override {
    for (int k = 0; k < KIND_COUNT; ++k)
      if (editorEntry[k]) host.set<zq::TextureEditorServices>().release(editorEntry[k]);
    PatternTextureEditor = nullptr;
    EXPECT_EQ(host.accounting().leftovers(), std::vector<std::string>{});
  }

  void *create(int kind) { return handlers[kind].create(nullptr); }
  std::size_t releases() { return host.trace().of(ZQ_TEXTURE_EDITOR, 1).size(); }

  zq::Host host;
  // Activated in SetUp through the linked sources, so bound to no loaded module.
  zq::test::HandlerServer handlers[KIND_COUNT] = {zq::test::HandlerServer(ZQ_CLASS_CHANNEL_HANDLER),
                                                  zq::test::HandlerServer(ZQ_CLASS_ITEM_MOTION_HANDLER),
                                                  zq::test::HandlerServer(ZQ_CLASS_IMAGE_FILTER_HANDLER)};
};

TEST_F(PatternStateTest, LastInstanceOfAKindReleasesItsEntryExactlyOnce) {
  auto &editor = host.set<zq::TextureEditorServices>();
  const ZqEditorEntryID channelEntry = editorEntry[KIND_CHANNEL];
  void *first = create(KIND_CHANNEL);
  void *second = create(KIND_CHANNEL);
  EXPECT_EQ(liveCount[KIND_CHANNEL], 2);

  handlers[KIND_CHANNEL].destroy(first);
  EXPECT_EQ(liveCount[KIND_CHANNEL], 1);
  EXPECT_EQ(releases(), 0u);
  EXPECT_EQ(editorEntry[KIND_CHANNEL], channelEntry);

  handlers[KIND_CHANNEL].destroy(second);
  EXPECT_EQ(liveCount[KIND_CHANNEL], 0);
  const auto released = host.trace().of(ZQ_TEXTURE_EDITOR, 1);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].args[0], zq::traced(channelEntry));
  EXPECT_EQ(editorEntry[KIND_CHANNEL], nullptr);
  EXPECT_EQ(editor.entry(channelEntry), nullptr);
  // The other kinds keep theirs.
  EXPECT_NE(editor.entry(editorEntry[KIND_MOTION]), nullptr);
  EXPECT_NE(editor.entry(editorEntry[KIND_FILTER]), nullptr);

  // A new instance and its destroy find no entry to release again.
  handlers[KIND_CHANNEL].destroy(create(KIND_CHANNEL));
  EXPECT_EQ(releases(), 1u);
  EXPECT_TRUE(host.accounting().violations().empty());
}

TEST_F(PatternStateTest, DestroyingTheLastMotionLeavesTheOtherEntries) {
  void *channel = create(KIND_CHANNEL);
  void *motion = create(KIND_MOTION);
  const ZqEditorEntryID channelEntry = editorEntry[KIND_CHANNEL];
  const ZqEditorEntryID filterEntry = editorEntry[KIND_FILTER];
  handlers[KIND_MOTION].destroy(motion);
  EXPECT_EQ(editorEntry[KIND_MOTION], nullptr);
  EXPECT_EQ(editorEntry[KIND_CHANNEL], channelEntry);
  EXPECT_EQ(editorEntry[KIND_FILTER], filterEntry);
  EXPECT_EQ(releases(), 1u);
  handlers[KIND_CHANNEL].destroy(channel);
  EXPECT_EQ(releases(), 2u);
  EXPECT_EQ(editorEntry[KIND_FILTER], filterEntry);  // never had an instance: untouched
}

TEST_F(PatternStateTest, DestroyOfNullChangesNoCount) {
  void *motion = create(KIND_MOTION);
  // Raw slot calls, deliberately malformed (no instance): the host never makes them.
  for (int k = 0; k < KIND_COUNT; ++k) handlers[k].inst.destroy(nullptr);
  EXPECT_EQ(liveCount[KIND_CHANNEL], 0);
  EXPECT_EQ(liveCount[KIND_MOTION], 1);
  EXPECT_EQ(liveCount[KIND_FILTER], 0);
  EXPECT_EQ(releases(), 0u);
  handlers[KIND_MOTION].destroy(motion);
}

// A copy may change an instance's kind; its destroy still counts for the class it was
// made by, so the counts of live instances stay true.
TEST_F(PatternStateTest, CountsFollowTheHandlerThatMadeTheInstance) {
  void *filter = create(KIND_FILTER);
  void *channel = create(KIND_CHANNEL);
  handlers[KIND_CHANNEL].call(channel).copyFrom(handlers[KIND_CHANNEL].call(filter));
  EXPECT_EQ(static_cast<TextureDriver *>(channel)->kind, KIND_FILTER);
  handlers[KIND_CHANNEL].destroy(channel);
  EXPECT_EQ(liveCount[KIND_CHANNEL], 0);
  EXPECT_EQ(liveCount[KIND_FILTER], 1);
  EXPECT_EQ(editorEntry[KIND_CHANNEL], nullptr);
  EXPECT_NE(editorEntry[KIND_FILTER], nullptr);
  handlers[KIND_FILTER].destroy(filter);
  EXPECT_EQ(editorEntry[KIND_FILTER], nullptr);
}

TEST_F(PatternStateTest, ChannelRecordsFrameAndTimeMotionOnlyTimeFilterOnlyFrame) {
  auto &channels = host.set<zq::ChannelServices>();
  const ZqChannelID ch = channels.addChannel("c");
  const ZqItemID item = host.scene().addItem("i", zq::ItemKind::Null);
  void *channel = create(KIND_CHANNEL);
  void *motion = create(KIND_MOTION);
  void *filter = create(KIND_FILTER);

  zq::runChannel(handlers[0].call(channel), ch, 12, 0.5, 0.0);
  EXPECT_EQ(evalFrame, 12);
  EXPECT_EQ(evalTime, 0.5);

  zq::runMotion(handlers[1].call(motion), item, 99, 3.25);
  EXPECT_EQ(evalFrame, 12);
  EXPECT_EQ(evalTime, 3.25);

  zq::Image image = zq::Image::make(2, 2, true);
  zq::runFilter(handlers[2].call(filter), image, 40);
  EXPECT_EQ(evalFrame, 40);
  EXPECT_EQ(evalTime, 3.25);

  handlers[KIND_CHANNEL].destroy(channel);
  handlers[KIND_MOTION].destroy(motion);
  handlers[KIND_FILTER].destroy(filter);
}

// An axis out of range can only come from a damaged instance (load and copy keep it in
// range); the evaluations then sample along the kind's default axis, never past a vector.
TEST_F(PatternStateTest, EvaluationsNeverIndexPastAVectorWithADamagedAxis) {
  auto &channels = host.set<zq::ChannelServices>();
  const ZqChannelID ch = channels.addChannel("c");
  const ZqItemID item = host.scene().addItem("i", zq::ItemKind::Null);
  host.scene().item(item)->position = {1.0, 2.0, 3.0};
  void *channel = create(KIND_CHANNEL);
  void *motion = create(KIND_MOTION);
  void *filter = create(KIND_FILTER);
  for (void *instance : {channel, motion, filter}) static_cast<TextureDriver *>(instance)->axis = 7;

  zq::Layer ramp;  // the value of the first position's X component, as a texture
  ramp.kind = zq::LayerKind::Gradient;
  ramp.gradientAxis = 0;
  ramp.colourA = {0.0f, 0.0f, 0.0f};
  ramp.colourB = {1.0f, 1.0f, 1.0f};
  ramp.start = 0.0f;
  ramp.end = 10.0f;
  auto &textures = host.set<zq::TextureServices>();
  for (void *instance : {channel, motion, filter})
    textures.setLayers(static_cast<TextureDriver *>(instance)->texture, {ramp});

  // Channel: default axis X, so the time lands in X.
  EXPECT_DOUBLE_EQ(zq::runChannel(handlers[0].call(channel), ch, 0, 5.0, 0.0), 0.5);
  // Motion: default axis Y moves.
  const zq::MotionResult r = zq::runMotion(handlers[1].call(motion), item, 0, 0.0);
  EXPECT_EQ(r.position[0], 1.0);
  EXPECT_DOUBLE_EQ(r.position[1], 2.0 + 0.1);
  EXPECT_EQ(r.position[2], 3.0);
  // Filter: default axis Z, the image across X and Y.
  zq::Image image = zq::Image::make(2, 1, true);
  const zq::FilterResult out = zq::runFilter(handlers[2].call(filter), image, 0);
  EXPECT_EQ(out.rgbWrites, 4u);

  handlers[KIND_CHANNEL].destroy(channel);
  handlers[KIND_MOTION].destroy(motion);
  handlers[KIND_FILTER].destroy(filter);
}

TEST(PatternSamplePoint, InitialisesTheOnesAndZeroesTheRest) {
  SamplePoint sample;
  memset(&sample, 0xAB, sizeof sample);
  initSamplePoint(&sample);
  const double *d = reinterpret_cast<const double *>(&sample);
  for (int i = 0; i < 44; ++i) {  // the 44 doubles of bytes 0 to 351
    const bool one = (i >= 6 && i < 9) || i == 26 || i == 29 || i == 32 || i == 35 || i == 38 || i == 41;
    EXPECT_EQ(d[i], one ? 1.0 : 0.0) << "double " << i;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(&sample);
  for (int i = 352; i < 432; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
