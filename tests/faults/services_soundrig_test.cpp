// SoundRig through the loaded module with each host service it looks up after activation
// missing or giving null in turn: the value panel ("ZQXPanel" missing, or its create
// refused), the services the panel's activation asks for ("File Request 2", "Instance
// Update") and the wave (a sound named in the panel that cannot be opened: missing, text,
// a folder, empty). Each path creates, names or opens, evaluates, saves and destroys: no
// crash, nothing left (the fixture's teardown), and the instance keeps working silently.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "campaign.hpp"
#include "soundrig_fixture.hpp"
#include "zq_file_request.h"
#include "zq_instance_update.h"

namespace {

class SoundRigServiceFaults : public soundrig_test::SoundRigTest {
 protected:
  // What the host does with a live instance whatever its panel or sound did.
  void exercise(AudioDriverInstance *instance) {
    EXPECT_TRUE(std::isfinite(Evaluate(instance, 0.25, 0.5)));
    zq::StreamWriter writer;
    call(instance).save(writer.record());
    EXPECT_EQ(writer.openBlocks(), 0);
  }
};

TEST_F(SoundRigServiceFaults, ThePanelMissingOrRefused) {
  struct Case {
    const char *name;
    std::function<void()> fault;
  };
  const std::vector<Case> cases = {
      {"ZQXPanel missing", [&] { host.services().remove(ZQ_XPANEL); }},
      {"the value panel's create refused", [&] { xpanel().refuseNextCreate(); }},
      {"File Request 2 missing", [&] { host.services().remove(ZQ_FILE_REQUEST_2); }},
      {"Instance Update missing", [&] { host.services().remove(ZQ_INSTANCE_UPDATE); }},
  };
  zq::faults::runEach("SoundRig: the panel or a service it needs missing", cases.size(), [&](std::uint64_t n) {
    SCOPED_TRACE(cases[n - 1].name);
    const zq::ServiceRegistry saved = host.services();
    AudioDriverInstance *instance = Create();
    ASSERT_NE(instance, nullptr);
    cases[n - 1].fault();
    std::int32_t result = -1;
    const InterfaceRecord record = ActivateInterface(instance, &result);
    EXPECT_EQ(record.panel, nullptr) << "no panel without the service";
    exercise(instance);
    host.services() = saved;
    ChooseSound(instance, WriteTimeCode("after"));  // the next open works
    exercise(instance);
    Destroy(instance);
  });
}

TEST_F(SoundRigServiceFaults, AWaveThatCannotBeOpened) {
  const auto text = dir_ / "notes.wav";
  std::ofstream(text) << "these are not samples\n";
  const auto empty = dir_ / "empty.wav";
  std::ofstream{empty};
  std::filesystem::create_directories(dir_ / "folder.wav");
  const std::vector<std::filesystem::path> names = {dir_ / "missing.wav", text, empty, dir_ / "folder.wav"};
  const auto good = WriteTimeCode("good");
  zq::faults::runEach("SoundRig: a wave that cannot be opened", names.size(), [&](std::uint64_t n) {
    SCOPED_TRACE(names[n - 1].string());
    AudioDriverInstance *instance = Create();
    ASSERT_NE(instance, nullptr);
    ChooseSound(instance, good);
    const ZqXPanelID panel = OpenPanel(instance);
    xpanel().edit(panel, "Name", names[n - 1].string());
    xpanel().destroy(panel);
    EXPECT_STREQ(instance->fileName, good.c_str()) << "a sound that does not open changes nothing";
    exercise(instance);
    Destroy(instance);
  });
}

}  // namespace
