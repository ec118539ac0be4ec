// Channel handlers on envelopes: an envelope is a channel, so the handlers a scene puts
// on it act on the weight BlendRig reads through "Channel Info". Made, loaded, run at
// every time, saved and destroyed with the scene, through the real built modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "module_fixture.hpp"
#include "sound_files.hpp"
#include "zqaudio3_inspect.h"
#include "zqhost/errors.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"
#include "zqhost/scene_write.hpp"

namespace {

namespace fs = std::filesystem;
namespace snd = zqaudio3::testing;

// A triangle whose point 1 Mouth.Open moves straight down by 1, mixed by BlendRig; the
// morph's envelope is keyed to 0.1 and SoundRig adds twice the level of a sound that is
// silent until 0.5 s, a half-scale tone from 0.5 s to 1.0 s, and silent again after.
std::string faceScene(const fs::path &sound, const std::string &handlerClass = "ChannelHandler",
                      const std::string &server = "ZQ_SoundRig") {
  return R"({"fps": 10, "frames": [0, 14], "items": [
    {"name": "Face", "type": "object",
     "mesh": {"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [[0, 1, 2]],
              "vmaps": [{"type": "MORF", "name": "Mouth.Open", "values": {"1": [0, -1, 0]}}]},
     "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer",
                  "envelopes": {"Mouth/Open": {"keys": [[0, 0.1]], "plugins": [
                      {"class": ")" +
         handlerClass + R"(", "server": ")" + server + R"(",
                       "data": [{"float": [0.0, 2.0, 1.0, 0.0]}],
                       "panel": {"Name": ")" +
         sound.string() + R"("}}]}}}]}]})";
}

class EnvelopeHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    zqaudio3::inspect::Reset();
    dir_ = zq::test::scratchDir("envelope-handlers");
    sound_ = dir_ / "tone.wav";
    snd::WriteSound(sound_, {snd::Format::Wav16, 16000, 1, 1.5}, [](double t, int) {
      return t >= 0.5 && t < 1.0 ? 0.5 * std::sin(2 * 3.14159265358979 * 500 * t) : 0.0;
    });
    settings_.pluginDir = ZQ_TEST_PLUGIN_DIR;
    settings_.render = false;
  }

  zq::SceneDocument scene(const std::string &text) { return zq::parseScene(text, dir_ / "face.json"); }

  static std::size_t column(const zq::SceneRun &run, const std::string &name) {
    const auto &names = run.channelNames();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  }

  fs::path dir_;
  fs::path sound_;
  zq::RunSettings settings_;
};

TEST_F(EnvelopeHandlers, TheSoundDrivesTheMorphWeight) {
  zq::Host host;
  {
    zq::SceneRun run(host, scene(faceScene(sound_)), settings_);
    const std::size_t weight = column(run, "Face/Mouth/Open");
    ASSERT_LT(weight, run.channelNames().size()) << "every envelope is an output";
    for (std::int32_t frame = 0; frame <= 14; ++frame) {
      const zq::FrameResult r = run.evaluate(frame);
      const double w = r.channels[weight];
      // The weight BlendRig used is the one the output shows.
      EXPECT_NEAR(r.objects[0][1][1], -w, 1e-12) << "frame " << frame;
      if (frame <= 4 || frame >= 11) {
        EXPECT_EQ(w, 0.1) << "silence leaves the keyed value, frame " << frame;
      } else if (frame >= 6 && frame <= 9) {
        EXPECT_NEAR(w, 0.1 + 2.0 * 64.0 / 128.0, 0.02) << "the tone's level, frame " << frame;
      }
    }
    EXPECT_EQ(run.instanceCount(), 2u);
    const auto views = run.instances();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].where, "/items/0/plugins/0/envelopes/Mouth/Open/plugins/0");
    EXPECT_EQ(views[1].serverName, "ZQ_SoundRig");
    EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  }
  // Gone with the scene: the handler's wave, and everything the modules made.
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 0u);
  std::string left;
  for (const auto &line : host.accounting().leftovers()) left += line + "\n";
  EXPECT_TRUE(left.empty()) << left;
}

TEST_F(EnvelopeHandlers, ASavedSceneKeepsTheHandlerAndRunsTheSame) {
  std::vector<zq::FrameResult> first;
  zq::SceneDocument saved;
  {
    zq::Host host;
    zq::SceneRun run(host, scene(faceScene(sound_)), settings_);
    for (std::int32_t frame = 0; frame <= 14; ++frame) first.push_back(run.evaluate(frame));
    saved = run.save();
  }
  const auto &entry = saved.items.at(0).plugins.at(0).envelopes;
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_TRUE(entry[0].keys.empty()) << "the keys are in the mixer's data now";
  ASSERT_EQ(entry[0].plugins.size(), 1u);
  ASSERT_TRUE(entry[0].plugins[0].data);
  EXPECT_EQ(entry[0].plugins[0].data->size(), 4u) << "SoundRig's four floats";

  zq::Host host;
  zq::SceneRun again(host, zq::parseScene(zq::toJson(saved, dir_).dump(), dir_ / "saved.json"), settings_);
  for (std::int32_t frame = 0; frame <= 14; ++frame) {
    const zq::FrameResult r = again.evaluate(frame);
    EXPECT_EQ(r.channels, first[static_cast<std::size_t>(frame)].channels) << "frame " << frame;
    EXPECT_EQ(r.objects, first[static_cast<std::size_t>(frame)].objects) << "frame " << frame;
  }
}

TEST_F(EnvelopeHandlers, OnlyAChannelHandlerGoesOnAnEnvelope) {
  zq::Host host;
  try {
    zq::SceneRun run(host, scene(faceScene(sound_, "ItemMotionHandler", "ZQ_TextureMotion")), settings_);
    FAIL() << "accepted an item motion handler on an envelope";
  } catch (const zq::SceneFormatError &e) {
    EXPECT_NE(std::string(e.what()).find("/items/0/plugins/0/envelopes/Mouth/Open/plugins/0"), std::string::npos)
        << e.what();
  }
  std::string left;
  for (const auto &line : host.accounting().leftovers()) left += line + "\n";
  EXPECT_TRUE(left.empty()) << left;
}

}  // namespace
