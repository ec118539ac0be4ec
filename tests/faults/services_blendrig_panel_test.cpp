// The mixer panel through the loaded module with each host service its events look up at
// use missing or failing in turn: "ZQSCENEINFO_GLOBAL" (missing, or giving a rate that
// cannot give a frame) and "ZQ Command Interface" (missing, or refusing every command).
// Each path opens the panel, walks to the next and previous keys, edits a slider and a
// field and closes the window: no crash, nothing left (the fixture's teardown), the edit
// keyed at the panel's time. A rate that is not a number or infinite asks for the frame at
// 30 frames a second; 0 and negative rates give the frame their arithmetic gives (the
// scene, at 24, then gives its own time for that frame).
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "blendrig-panel/panel_fixture.hpp"
#include "campaign.hpp"
#include "zq_command.h"
#include "zq_scene_info.h"

namespace {

using blendrig::panel::test::keyValueAt;
using blendrig::panel::test::PanelTest;

// A command interface that carries out nothing.
int32_t refuseEveryCommand(const char *) { return 0; }

class BlendRigPanelServiceFaults : public PanelTest {
 protected:
  // A scene info record like the host's with another rate.
  SceneInfo withRate(double fps) {
    SceneInfo info = *static_cast<const SceneInfo *>(host.services().lookup(ZQ_SCENE_INFO));
    info.framesPerSecond = fps;
    return info;
  }
};

TEST_F(BlendRigPanelServiceFaults, SceneInfoOrCommandsMissingOrFailing) {
  SceneInfo zeroRate{}, nanRate{}, negativeRate{}, infiniteRate{};
  struct Case {
    const char *name;
    std::function<void()> fault;
    std::optional<int> frame;  // the frame the next-key button moves to, if it moves
  };
  const std::vector<Case> cases = {
      {"scene info missing", [&] { host.services().remove(ZQ_SCENE_INFO); }, 30},
      {"scene info with a rate of 0",
       [&] {
         zeroRate = withRate(0.0);
         host.services().add(ZQ_SCENE_INFO, &zeroRate);
       },
       0},
      {"scene info with a rate that is not a number",
       [&] {
         nanRate = withRate(std::numeric_limits<double>::quiet_NaN());
         host.services().add(ZQ_SCENE_INFO, &nanRate);
       },
       30},
      {"scene info with an infinite rate",
       [&] {
         infiniteRate = withRate(std::numeric_limits<double>::infinity());
         host.services().add(ZQ_SCENE_INFO, &infiniteRate);
       },
       30},
      {"scene info with a negative rate",
       [&] {
         negativeRate = withRate(-24.0);
         host.services().add(ZQ_SCENE_INFO, &negativeRate);
       },
       -23},
      {"command interface missing", [&] { host.services().remove(ZQ_COMMAND_INTERFACE); }, std::nullopt},
      {"command interface refusing every command",
       [&] { host.services().add(ZQ_COMMAND_INTERFACE, reinterpret_cast<void *>(&refuseEveryCommand)); }, std::nullopt},
  };
  zq::faults::runEach("BlendRig panel: scene info or commands missing or failing", cases.size(), [&](std::uint64_t n) {
    const Case &c = cases[n - 1];
    SCOPED_TRACE(c.name);
    const zq::ServiceRegistry saved = host.services();
    host.scene().frame = 0;
    host.scene().framesPerSecond = 24.0;  // what a working scene info would give
    MixerInstance *mixer = create(addObject("Head", {"Mouth.Open"}));
    ASSERT_NE(mixer, nullptr);
    followFrames(mixer);
    key(mixer, "Open", 1.0, 0.5);
    key(mixer, "Open", 2.0, 0.25);
    c.fault();
    open(mixer);
    const std::size_t commandsBefore = commandTexts().size();
    ASSERT_TRUE(zqt::PressButton(mixer->panel->nextKeyButtons[0]).called());
    double panelTime = 1.0;  // the key's time, where the panel goes without the host
    if (c.frame) {
      ASSERT_EQ(commandTexts().size(), commandsBefore + 1);
      EXPECT_EQ(commandTexts().back(), "GoToFrame " + std::to_string(*c.frame));
      EXPECT_EQ(host.scene().frame, *c.frame);
      panelTime = *c.frame / 24.0;  // the host's new-time notice for that frame
    } else {
      EXPECT_EQ(commandTexts().size(), commandsBefore);
      EXPECT_EQ(host.scene().frame, 0);
    }
    EXPECT_EQ(mixer->time, panelTime);
    zqt::DragSlider(mixer->panel->sliders[0], 80);
    const auto envelope = envelopes().envelope(entry(mixer, "Open")->envelope);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(keyValueAt(*envelope, panelTime), 80 * 0.01) << "the edit keys at the panel's time";
    zqt::PressButton(mixer->panel->previousKeyButtons[0]);
    zqt::TypeText(mixer->panel->valueFields[0], "0.3");
    zqt::CloseWindow(window(mixer));
    destroy(mixer);
    host.services() = saved;
  });
}

}  // namespace
