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
  EXPECT_EQ(image->width, 11);
  EXPECT_EQ(image->height, 13);
  const std::vector<std::uint8_t> rows = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x1B, 0x00, 0x11, 0x00,
                                          0x1B, 0x00, 0x0E, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04,
                                          0x00, 0x04, 0x00, 0x1C, 0x00, 0x04, 0x00, 0x0C};
  EXPECT_EQ(image->rows, rows);
  EXPECT_EQ(zqt::FrameDepth(), 0) << "startup closes its recovery frame";
}

TEST_F(MixerTest, ActivationFillsTheHandlerRecord) {
  EXPECT_NE(inst.create, nullptr);
  EXPECT_NE(inst.destroy, nullptr);
  EXPECT_NE(inst.copy, nullptr);
  EXPECT_NE(inst.load, nullptr);
  EXPECT_NE(inst.save, nullptr);
  EXPECT_NE(inst.describe, nullptr);
  EXPECT_EQ(inst.reserved0, nullptr) << "slot 0 is never written";
  ASSERT_NE(item.useItems, nullptr);
  EXPECT_EQ(item.useItems(nullptr), nullptr);
  EXPECT_NE(item.changeID, nullptr);
  ASSERT_NE(frame.init, nullptr);
  EXPECT_EQ(frame.init(nullptr, 0), nullptr);
  ASSERT_NE(frame.cleanup, nullptr);
  frame.cleanup(nullptr);
  EXPECT_NE(frame.newTime, nullptr);
  EXPECT_NE(record.displacement.evaluate, nullptr);
  ASSERT_NE(record.displacement.flags, nullptr);
  EXPECT_EQ(record.displacement.flags(nullptr), 2u);
}

TEST_F(MixerTest, WrongVersionLooksNothingUpAndWritesNothing) {
  for (int version : {3, 5, 0, -4}) {
    HandlerRecord fresh;
    std::memset(&fresh, 0x5A, sizeof fresh);
    HandlerRecord before = fresh;
    host.services().clearLookups();
    EXPECT_EQ(module->activate(ZQ_CLASS_DISPLACEMENT_HANDLER, "ZQ_MorphMixer", &fresh, version),
              ZQ_ACTIVATE_BAD_VERSION)
        << "version " << version;
    EXPECT_EQ(std::memcmp(&fresh, &before, sizeof fresh), 0) << "version " << version;
    EXPECT_TRUE(host.services().lookups().empty()) << "version " << version;
  }
  EXPECT_TRUE(host.messages().all().empty());
}

struct MissingCase {
  const char *service;
  std::vector<std::string> lookups;  // what is looked up, in order
  bool reported;
};

class MixerActivationMissing : public MixerTest,
                               public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MixerActivationMissing, StopsAtTheFirstMissingService) {
  const MissingCase &c = GetParam();
  host.services().remove(c.service);
  host.services().clearLookups();
  InstanceHooks i{};
  ItemHooks it{};
  FrameHooks f{};
  HandlerRecord fresh{};
  fresh.displacement.inst = &i;
  fresh.displacement.item = &it;
  fresh.displacement.frame = &f;
  EXPECT_EQ(module->activate(ZQ_CLASS_DISPLACEMENT_HANDLER, "ZQ_MorphMixer", &fresh),
            ZQ_ACTIVATE_MISSING);
  EXPECT_EQ(host.services().lookups(), c.lookups);
  EXPECT_EQ(i.create, nullptr) << "the record is not written";
  EXPECT_EQ(fresh.displacement.evaluate, nullptr);
  if (c.reported) {
    ASSERT_EQ(host.messages().all().size(), 1u);
    EXPECT_EQ(host.messages().all()[0],
              (zq::Message{zq::MessageLevel::Error, "Can't get global", c.service}));
  } else {
    EXPECT_TRUE(host.messages().all().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Services, MixerActivationMissing,
    ::testing::Values(
        MissingCase{"Info Messages", {"Info Messages"}, false},
        MissingCase{"Scene Objects", {"Info Messages", "Scene Objects"}, true},
        MissingCase{"Instance Update", {"Info Messages", "Scene Objects", "Instance Update"}, true},
        MissingCase{"Animation Envelopes",
                    {"Info Messages", "Scene Objects", "Instance Update", "Animation Envelopes"},
                    true}),
    [](const auto &info) {
      std::string n = info.param.service;
      std::erase(n, ' ');
      return n;
    });

}  // namespace
}  // namespace blendrig::test
