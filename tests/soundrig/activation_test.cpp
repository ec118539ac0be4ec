// SoundRig's module record, server table, startup and shutdown, and both activations.
#include <cstring>

#include "soundrig_fixture.hpp"
#include "zq_file_request.h"
#include "zq_info_messages.h"
#include "zq_instance_update.h"
#include "zq_xpanel.h"

namespace soundrig_test {
namespace {

using zq::MessageLevel;

TEST_F(SoundRigTest, ListsItsTwoServersInOrder) {
  const auto &servers = module->servers();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].className, "ChannelHandler");
  EXPECT_EQ(servers[0].serverName, "ZQ_SoundRig");
  EXPECT_EQ(servers[1].className, "ChannelInterface");
  EXPECT_EQ(servers[1].serverName, "ZQ_SoundRig");
  EXPECT_EQ(servers[0].entry->tagInfo, nullptr);
  EXPECT_EQ(servers[1].entry->tagInfo, nullptr);
  // Each entry pointer leads into the module's own table, so one step past the second server
  // reaches the record that ends it. All four fields must be null there, since a reader of the
  // table has no count to stop at.
  const ServerEntry &end = servers[1].entry[1];
  EXPECT_EQ(end.className, nullptr);
  EXPECT_EQ(end.serverName, nullptr);
  EXPECT_EQ(end.activate, nullptr);
  EXPECT_EQ(end.tagInfo, nullptr);
}

// The start count is already 1 before the body acts, so the module has been loaded by then. The
// startup result is read as an array of C strings: one name, then a null that ends it.
TEST_F(SoundRigTest, StartupStartsTheAudioLibraryAndShutdownStopsIt) {
  EXPECT_EQ(zqaudio3::inspect::StartUpCount(), 1u);
  EXPECT_EQ(zqaudio3::inspect::ShutDownCount(), 0u);
  const auto *pair = static_cast<const char *const *>(module->startupResult());
  ASSERT_NE(pair, nullptr);
  EXPECT_STREQ(pair[0], "SoundRig");
  EXPECT_EQ(pair[1], nullptr);
  // Unloading here, within the body, lets the shutdown count be seen going from 0 to 1 while the
  // start count stays at 1.
  module->unload();
  EXPECT_EQ(zqaudio3::inspect::StartUpCount(), 1u);
  EXPECT_EQ(zqaudio3::inspect::ShutDownCount(), 1u);
}

TEST_F(SoundRigTest, HandlerActivationFillsTheChannelRecord) {
  host.trace().setOn(true);
  void *sentinel = reinterpret_cast<void *>(0x5A5A);
  // A recognisable non-null value that is only compared, never dereferenced. Had the field begun
  // as null, an activation that wrote null to it would go unnoticed.
  record.channel.item = static_cast<ItemHooks *>(sentinel);
  ASSERT_EQ(module->activate(ZQ_CLASS_CHANNEL_HANDLER, AUDIO_SERVER_NAME, &record.channel), ZQ_ACTIVATE_READY);
  zq::test::expectInstanceHooksFilled(inst);
  EXPECT_NE(record.channel.evaluate, nullptr);
  ASSERT_NE(record.channel.flags, nullptr);
  EXPECT_EQ(record.channel.flags(nullptr), 0u);  // raw, deliberately with no instance
  EXPECT_EQ(record.channel.item, sentinel) << "slot 1 is not written";
  // The whole list is compared, so a missing, extra or reordered lookup fails the test.
  const std::vector<std::string> looked = {"Info Messages", "Texture Functions"};
  EXPECT_EQ(host.services().lookups(), looked);
}

TEST_F(SoundRigTest, InterfaceBuildsThePanelForTheInstance) {
  AudioDriverInstance *instance = Create();
  // Tracing is switched on and emptied after Create(), so the calls counted below come from the
  // activation alone.
  host.trace().setOn(true);
  host.trace().clear();
  std::int32_t result = -1;
  // This local hides the record used by the handler test; interface activation takes a record of a
  // different type.
  InterfaceRecord record{};
  record.instance = instance;
  // Both fields start as non-null junk, so finding null afterwards proves that the activation
  // cleared them and did not merely leave them alone.
  record.options = reinterpret_cast<const char *(*)(void *)>(0x77);
  record.reserved3 = reinterpret_cast<void *>(0x78);
  result = module->activate(ZQ_CLASS_CHANNEL_INTERFACE, AUDIO_SERVER_NAME, &record);
  ASSERT_EQ(result, ZQ_ACTIVATE_READY);
  ASSERT_NE(record.panel, nullptr);
  EXPECT_EQ(record.options, nullptr);
  EXPECT_EQ(record.reserved3, nullptr);
  EXPECT_TRUE(xpanel().live(record.panel));
  EXPECT_EQ(record.instance, instance) << "slot 0 is only read";

  // The panel is made, then given its hints, its data table, the instance to show, and
  // the instance as the data of item 0, in that order.
  const auto calls = host.trace().of("ZQXPanel");
  // An assertion that stops the test, because the lines below index calls 0 to 4.
  ASSERT_EQ(calls.size(), 5u);
  // Slot numbers in call order: 2 makes the panel, 5 gives the hints, 4 the data table, 10 the
  // instance and 7 the item data.
  const int slots[] = {2, 5, 4, 10, 7};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(calls[i].slot, slots[i]) << i;
  EXPECT_EQ(std::get<std::int64_t>(calls[0].args[0]), ZQ_XPANEL_FORM);
  EXPECT_EQ(std::get<const void *>(calls[0].result), record.panel);
  EXPECT_EQ(std::get<std::int64_t>(calls[1].args[1]), 0);
  EXPECT_EQ(std::get<const void *>(calls[3].args[1]), instance);
  EXPECT_EQ(std::get<std::int64_t>(calls[4].args[1]), 0);
  EXPECT_EQ(std::get<const void *>(calls[4].args[2]), instance);
  // The trace shows what was passed; these two checks ask the panel service what it kept.
  EXPECT_EQ(xpanel().boundInstance(record.panel), instance);
  EXPECT_EQ(xpanel().itemData(record.panel, 0), instance);

  const std::vector<std::string> looked = {"Instance Update", "File Request 2", "ZQXPanel"};
  // Taken from the trace, which was cleared after Create(), so lookups made while creating the
  // instance cannot appear here.
  std::vector<std::string> lookups;
  for (const auto &e : host.trace().of("ServiceLookup")) lookups.push_back(std::get<std::string>(e.args[0]));
  EXPECT_EQ(lookups, looked);
}

TEST_F(SoundRigTest, InterfaceWithoutValuePanelsIsReadyWithNoPanel) {
  AudioDriverInstance *instance = Create();
  // Removed only after the instance exists, so the activation is the step that meets the missing
  // service.
  host.services().remove(ZQ_XPANEL);
  std::int32_t result = -1;
  InterfaceRecord record{};
  record.instance = instance;
  // A stale non-null panel: the activation has to overwrite it with null even though it makes
  // none.
  record.panel = reinterpret_cast<ZqXPanelID>(0x99);
  result = module->activate(ZQ_CLASS_CHANNEL_INTERFACE, AUDIO_SERVER_NAME, &record);
  // The result started at -1, and a missing panel service still counts as success, with no message
  // sent to the user.
  EXPECT_EQ(result, ZQ_ACTIVATE_READY);
  EXPECT_EQ(record.panel, nullptr);
  EXPECT_EQ(record.options, nullptr);
  EXPECT_EQ(record.reserved3, nullptr);
  EXPECT_TRUE(host.messages().all().empty());
}

// Here the service is present but making the panel fails. The outcome matches that of the missing
// service: ready, with a null panel.
TEST_F(SoundRigTest, InterfaceWhosePanelIsRefusedIsReadyWithNoPanel) {
  AudioDriverInstance *instance = Create();
  xpanel().refuseNextCreate();
  host.trace().setOn(true);
  std::int32_t result = -1;
  const InterfaceRecord record = ActivateInterface(instance, &result);
  EXPECT_EQ(result, ZQ_ACTIVATE_READY);
  EXPECT_EQ(record.panel, nullptr);
  EXPECT_TRUE(xpanel().panels().empty());
  // The one call is the refused attempt itself; the four that follow it in the successful case
  // must not happen.
  EXPECT_EQ(host.trace().of("ZQXPanel").size(), 1u) << "nothing is done with a null panel";
}

}  // namespace
}  // namespace soundrig_test
