// "ZQ Command Interface" and "ZQSCENEINFO_GLOBAL" as a module reaches them: by lookup,
// through the function and the record the host hands out.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zq_command.h"
#include "zq_scene_info.h"
#include "zqhost/command.hpp"

namespace {

// Each helper looks its service up afresh, so a test sees a removal or a scene change made just
// before the call.
class CommandTest : public ::testing::Test {
 protected:
  CommandFunc command() { return reinterpret_cast<CommandFunc>(zq::Host::lookupFunction()(ZQ_COMMAND_INTERFACE, 0)); }
  const SceneInfo *sceneInfo() { return static_cast<const SceneInfo *>(zq::Host::lookupFunction()(ZQ_SCENE_INFO, 0)); }
  zq::CommandServices &commands() { return host.set<zq::CommandServices>(); }

  zq::Host host;
};

// frame is empty when the text must be refused; name becomes the test's suffix, so it must be
// unique and made of letters, digits or underscores.
struct ParseCase {
  const char *name;
  const char *text;
  std::optional<std::int32_t> frame;
};

class GoToFrameParse : public ::testing::TestWithParam<ParseCase> {};

// The number must fill the rest of the text after exactly one blank; a minus sign is accepted, a
// plus sign is not.
TEST_P(GoToFrameParse, ReadsTheWordABlankAndA32BitFrame) {
  EXPECT_EQ(zq::parseGoToFrame(GetParam().text), GetParam().frame);
}

// The upper bound is tested on both sides: 2147483647 is the largest 32-bit frame and is read,
// while 2147483648 is one past it and gives no frame rather than a wrapped value.
INSTANTIATE_TEST_SUITE_P(
    Commands, GoToFrameParse,
    ::testing::Values(
        ParseCase{"Positive", "GoToFrame 24", 24}, ParseCase{"Zero", "GoToFrame 0", 0},
        ParseCase{"Negative", "GoToFrame -2", -2}, ParseCase{"Largest", "GoToFrame 2147483647", 2147483647},
        ParseCase{"Smallest", "GoToFrame -2147483648", INT32_MIN},
        ParseCase{"TooLarge", "GoToFrame 2147483648", std::nullopt}, ParseCase{"NoNumber", "GoToFrame ", std::nullopt},
        ParseCase{"NoBlank", "GoToFrame", std::nullopt}, ParseCase{"TwoBlanks", "GoToFrame  3", std::nullopt},
        ParseCase{"Trailing", "GoToFrame 3x", std::nullopt}, ParseCase{"Fraction", "GoToFrame 3.5", std::nullopt},
        ParseCase{"PlusSign", "GoToFrame +3", std::nullopt}, ParseCase{"OtherWord", "GoToFrames 3", std::nullopt},
        ParseCase{"LowerCase", "gotoframe 3", std::nullopt}, ParseCase{"Empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandTest, GoToFrameMovesTheSceneAndGivesTheNewTimeNotice) {
  host.scene().framesPerSecond = 24.0;
  std::vector<std::pair<std::int32_t, double>> seen;
  commands().onNewTime([&](std::int32_t frame, double time) { seen.emplace_back(frame, time); });
  host.trace().setOn(true);

  ASSERT_NE(command(), nullptr);
  EXPECT_EQ(command()("GoToFrame 36"), 1);

  EXPECT_EQ(host.scene().frame, 36);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 36);
  // 36 / 24 is 1.5, which a double holds exactly, so the comparison needs no tolerance.
  EXPECT_EQ(seen[0].second, 36 / 24.0);
  ASSERT_EQ(commands().commands().size(), 1u);
  EXPECT_EQ(commands().commands()[0].text, "GoToFrame 36");
  auto traced = host.trace().of(ZQ_COMMAND_INTERFACE, 0);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].args[0], zq::TraceValue{std::string("GoToFrame 36")});
  EXPECT_EQ(traced[0].result, zq::TraceValue{std::int64_t{1}});
}

TEST_F(CommandTest, AnUnknownCommandChangesNothingAndGivesZero) {
  host.scene().frame = 7;
  int notices = 0;
  commands().onNewTime([&](std::int32_t, double) { ++notices; });
  // An unknown word, a known word with an unreadable number, and a null text: each gives 0 and
  // leaves the frame and the listeners alone.
  EXPECT_EQ(command()("Render 3"), 0);
  EXPECT_EQ(command()("GoToFrame x"), 0);
  EXPECT_EQ(command()(nullptr), 0);
  EXPECT_EQ(host.scene().frame, 7);
  EXPECT_EQ(notices, 0);
  // The record keeps refused commands too, the null one included, so its size tells what was asked
  // and not what was carried out.
  EXPECT_EQ(commands().commands().size(), 3u);
}

TEST_F(CommandTest, TheNoticeReachesDisplacementHandlersThroughTheirFrameHook) {
  // Static because the hook lambda captures nothing and can reach no local vector; cleared since
  // it outlives one run of the test.
  static std::vector<std::tuple<void *, std::int32_t, double>> calls;
  calls.clear();
  zq::HandlerServer server(ZQ_CLASS_DISPLACEMENT_HANDLER);
  server.frame.newTime = [](void *instance, std::int32_t frame, double time) -> const char * {
    calls.emplace_back(instance, frame, time);
    return nullptr;
  };
  int a = 0, b = 0;
  const auto first = zq::HandlerInstance::borrowing(host, server, &a);
  const auto other = zq::HandlerInstance::borrowing(host, server, &b);
  commands().newTimeFor(first);
  auto second = commands().newTimeFor(other);
  // The scene keeps its default 30 frames a second, so frame -3 gives time -0.1, and the handlers
  // are called in the order they were added.
  commands().goToFrame(-3);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(static_cast<void *>(&a), -3, -3 / 30.0));
  EXPECT_EQ(calls[1], std::make_tuple(static_cast<void *>(&b), -3, -3 / 30.0));

  commands().remove(second);
  calls.clear();
  commands().goToFrame(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<0>(calls[0]), &a);
}

TEST_F(CommandTest, AListenerRemovedDuringANoticeIsNotCalledAfterwards) {
  std::vector<int> order;
  // Captured by reference, so the first listener sees the id stored once the second one is
  // registered.
  zq::CommandServices::ListenerId later = 0;
  commands().onNewTime([&](std::int32_t, double) {
    order.push_back(1);
    commands().remove(later);
    commands().onNewTime([&](std::int32_t, double) { order.push_back(3); });
  });
  later = commands().onNewTime([&](std::int32_t, double) { order.push_back(2); });
  commands().goToFrame(5);
  EXPECT_EQ(order, std::vector<int>{1}) << "removed before its turn; added ones wait";
  order.clear();
  // The walk starts with listener 1 and the one added during frame 5; listener 1 removes an id
  // that is already gone, which must do no harm, and adds another that waits for the next walk.
  commands().goToFrame(6);
  // The first listener adds yet another one each time; only those present at the start
  // of the walk are called.
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST_F(CommandTest, SceneInfoGivesThirtyFramesPerSecondUnlessTheSceneSaysOtherwise) {
  const SceneInfo *info = sceneInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->framesPerSecond, 30.0);

  host.scene().framesPerSecond = 25.0;
  host.scene().frame = 12;
  host.scene().firstFrame = 1;
  host.scene().lastFrame = 90;
  host.scene().addItem("Head", zq::ItemKind::Object);
  host.scene().addItem("Key light", zq::ItemKind::Light);
  info = sceneInfo();
  EXPECT_EQ(info->framesPerSecond, 25.0) << "the record is current at each lookup";
  EXPECT_EQ(info->currentFrame, 12);
  EXPECT_EQ(info->firstFrame, 1);
  EXPECT_EQ(info->lastFrame, 90);
  EXPECT_EQ(info->frameStep, 1);
  EXPECT_EQ(info->itemCount, 2);
  EXPECT_EQ(info->objectCount, 1);
  EXPECT_STREQ(info->name, "");
}

TEST_F(CommandTest, FramesPerSecondSitAtWordsTenAndElevenOfA32BitHost) {
  host.scene().framesPerSecond = 24.0;
  const auto *info = reinterpret_cast<const unsigned char *>(sceneInfo());
  double fps = 0.0;
  // Ten words before it: pointer-sized for the two texts, 32-bit for the integers.
  std::memcpy(&fps, info + 2 * sizeof(void *) + 8 * 4, sizeof fps);
  EXPECT_EQ(fps, 24.0);
  // With 4-byte pointers the offset is 2 * 4 + 8 * 4 = 40 bytes, words 10 and 11 counted from 0;
  // with 8-byte pointers the copy above reads at 48.
  if (sizeof(void *) == 4) {
    EXPECT_EQ(offsetof(SceneInfo, framesPerSecond), 40u);
  }
}

TEST_F(CommandTest, ARemovedSceneInfoIsMissing) {
  // A lookup of a removed service gives null, and the helpers pass that null on, so a caller must
  // test the result before using it.
  host.services().remove(ZQ_SCENE_INFO);
  EXPECT_EQ(sceneInfo(), nullptr);
  host.services().remove(ZQ_COMMAND_INTERFACE);
  EXPECT_EQ(command(), nullptr);
}

}  // namespace
