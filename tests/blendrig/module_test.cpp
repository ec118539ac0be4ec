// The module record, the server table, startup's key image and the handler activation.
#include <cstring>

#include "mixer_fixture.hpp"

namespace blendrig::test {
namespace {

TEST_F(MixerTest, ServerTableHoldsTheHandlerThenTheInterface) {
  const ModuleRecord &r = module->record();
  EXPECT_EQ(r.syncWord, 0x04121994u);
  EXPECT_EQ(r.recordVersion, 3u);
  EXPECT_EQ(r.systemVersion, 0x300u);
  // The position in the table is checked too: the handler comes first and the interface second,
  // both under the same server name.
  ASSERT_EQ(module->servers().size(), 2u);
  EXPECT_EQ(module->servers()[0].className, "DisplacementHandler");
  EXPECT_EQ(module->servers()[0].serverName, "ZQ_MorphMixer");
  EXPECT_EQ(module->servers()[0].entry->tagInfo, nullptr);
  EXPECT_EQ(module->servers()[1].className, "DisplacementInterface");
  EXPECT_EQ(module->servers()[1].serverName, "ZQ_MorphMixer");
  EXPECT_EQ(module->servers()[1].entry->tagInfo, nullptr);
}

TEST_F(MixerTest, StartupRegistersTheKeyImage) {
  const auto *pair = static_cast<const std::uint32_t *>(module->startupResult());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair[0], 0x45u);
  EXPECT_EQ(pair[1], 0u);
  EXPECT_EQ(zqt::RegisteredImageIds(), std::vector<std::uint32_t>{0x44100000u});
  auto image = zqt::FindImage(0x44100000u);
  ASSERT_TRUE(image);
  // What the key markers show, as the toolkit draws it: a key, its ring at the top.
  std::vector<std::string> picture;
  for (int y = 0; y < image->height; ++y) {
    std::string row;
    for (int x = 0; x < image->width; ++x) row += image->Ink(x, y) ? '#' : '.';
    picture.push_back(row);
  }
  const std::vector<std::string> key = {
      "...........", "....###....", "...##.##...", "...#...#...", "...##.##...", "....###....", ".....#.....",
      ".....#.....", ".....#.....", ".....#.....", "...###.....", ".....#.....", "....##.....",
  };
  EXPECT_EQ(picture, key);
  EXPECT_EQ(zqt::FrameDepth(), 0) << "startup closes its recovery frame";
}

TEST_F(MixerTest, ActivationFillsTheHandlerRecord) {
  zq::test::expectInstanceHooksFilled(inst);
  ASSERT_NE(item.useItems, nullptr);
  EXPECT_EQ(item.useItems(nullptr), nullptr);  // raw, deliberately with no instance
  EXPECT_NE(item.changeID, nullptr);
  ASSERT_NE(frame.init, nullptr);
  // Raw slot calls, deliberately with no instance: these slots do not need one.
  EXPECT_EQ(frame.init(nullptr, 0), nullptr);
  ASSERT_NE(frame.cleanup, nullptr);
  frame.cleanup(nullptr);
  EXPECT_NE(frame.newTime, nullptr);
  EXPECT_NE(record.displacement.evaluate, nullptr);
  ASSERT_NE(record.displacement.flags, nullptr);
  EXPECT_EQ(record.displacement.flags(nullptr), 2u);
}

}  // namespace
}  // namespace blendrig::test
