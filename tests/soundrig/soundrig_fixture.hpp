// What the SoundRig suites share: a host with the module loaded through the loader, its
// channel handler activated, instances created through the host's instance table, channel
// evaluations through a real ChannelEvalRecord, panels opened through the interface
// activation, and sound files written into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_driver.h"
#include "module_fixture.hpp"
#include "sound_files.hpp"
#include "temp_folder.hpp"
#include "zq_eval.h"
#include "zq_module.h"
#include "zq_texture.h"
#include "zqaudio3_inspect.h"
#include "zqhost/file_request.hpp"
#include "zqhost/stream.hpp"
#include "zqhost/xpanel.hpp"

namespace soundrig_test {

namespace snd = zqaudio3::testing;

// The channel a test evaluates: setValue writes into it.
struct Channel {
  std::vector<double> values;
};

inline void CaptureValue(ZqChannelID channel, double value) {
  reinterpret_cast<Channel *>(channel)->values.push_back(value);
}

// A sound that tells the time: every millisecond holds its own steady value, from the
// whole milliseconds mod 256, so the sound's level changes from one millisecond to the
// next (it falls to silence and climbs back once every 256 ms).
inline double TimeCodeLevel(double seconds) {
  const long ms = static_cast<long>(std::floor(seconds * 1000.0 + 1e-6));
  return static_cast<double>(ms % 256);
}
inline snd::Signal TimeCode() {
  return [](double t, int) { return (TimeCodeLevel(t) - 128.0) / 128.0; };
}

// The amplitude of one 8-bit level.
inline double Level(double level) { return (level - 128.0) * 0.0078125; }

// The fixture: the module loaded (LoadedHandler) before each test, its handler activated
// on the first Create().
class SoundRigTest : public ::testing::Test, protected zq::test::LoadedHandler {
 protected:
  SoundRigTest() : LoadedHandler(ZQ_CLASS_CHANNEL_HANDLER) {}
  void SetUp() override {
    zqaudio3::inspect::Reset();
    // The handler requires "Texture Functions" without calling it; a host that does not
    // offer textures yet gets an empty table.
    if (!host.services().has(ZQ_TEXTURE_FUNCTIONS)) host.services().add(ZQ_TEXTURE_FUNCTIONS, &textureStandIn_);
    load(zq::test::pluginPath("soundrig"), AUDIO_SERVER_NAME);
  }

  void TearDown() override {
    for (auto panel : xpanel().panels()) xpanel().destroy(panel);
    unload();
    std::string left;
    for (const auto &line : host.accounting().leftovers()) left += line + "\n";
    EXPECT_TRUE(left.empty()) << left;
  }

  std::int32_t ActivateHandler(std::int32_t version = ZQ_HOST_VERSION) { return activate(version); }

  // A new instance through the host's table (the handler activated first when needed).
  AudioDriverInstance *Create() {
    if (!inst.create) {
      EXPECT_EQ(ActivateHandler(), ZQ_ACTIVATE_READY);
    }
    return static_cast<AudioDriverInstance *>(create(nullptr, nullptr, &host));
  }

  void Destroy(AudioDriverInstance *instance) {
    xpanel().destroyBoundTo(instance);
    destroy(instance);
  }

  // The interface activation for the instance: gives the record it filled.
  InterfaceRecord ActivateInterface(void *instance, std::int32_t *result = nullptr) {
    InterfaceRecord opened{};
    const std::int32_t r = openInterface(instance, opened);
    if (result) *result = r;
    return opened;
  }
  ZqXPanelID OpenPanel(void *instance) {
    std::int32_t result = -1;
    const InterfaceRecord record = ActivateInterface(instance, &result);
    EXPECT_EQ(result, ZQ_ACTIVATE_READY);
    EXPECT_NE(record.panel, nullptr);
    return record.panel;
  }

  // One channel evaluation: gives the value the handler delivered.
  double Evaluate(void *instance, double time, double incoming = 0.0) {
    Channel channel;
    ChannelEvalRecord access{};
    access.channel = reinterpret_cast<ZqChannelID>(&channel);
    access.frame = static_cast<std::int32_t>(time * 30.0);
    access.time = time;
    access.value = incoming;
    access.setValue = &CaptureValue;
    call(instance).evaluate(access, access.frame);
    EXPECT_EQ(channel.values.size(), 1u) << "one setValue per evaluation";
    return channel.values.empty() ? NAN : channel.values.back();
  }

  // Sets the four saved floats by loading them.
  void LoadFloats(void *instance, std::vector<float> values) {
    zq::SavedItems items;
    for (float v : values) items.push_back({std::vector<float>{v}});
    zq::StreamReader reader(items);
    call(instance).load(reader.record());
  }

  std::filesystem::path Write(const std::string &name, const snd::SoundFormat &settings, const snd::Signal &signal) {
    const auto path = dir_ / (name + std::string(snd::Extension(settings.format)));
    snd::WriteSound(path, settings, signal);
    return path;
  }
  // Two seconds of time code, 16-bit WAV at 8 kHz, unless another format is asked for.
  std::filesystem::path WriteTimeCode(const std::string &name, snd::Format format = snd::Format::Wav16) {
    return Write(name, {format, 8000, 1, 2.0}, TimeCode());
  }

  // The 20 ms window from startMs that zqaudio3 gives for the file, through a wave of
  // the test's own.
  static std::vector<std::uint8_t> LibraryWindow(const char *fileName, std::int32_t startMs) {
    std::vector<std::uint8_t> window(32);
    AudioWave *wave = AudioOpenWave(0, nullptr, fileName);
    if (wave == nullptr) return {};
    float multiplier = 1.0f;
    wave->sampleRange(wave, startMs, startMs + 20, 32, window.data(), &multiplier);
    wave->close(wave);
    return window;
  }

  // Gives the instance a sound through its panel's Name field, as a user would.
  void ChooseSound(AudioDriverInstance *instance, const std::filesystem::path &path) {
    const ZqXPanelID panel = OpenPanel(instance);
    xpanel().edit(panel, "Name", path.string());
    xpanel().destroy(panel);
    ASSERT_STREQ(instance->fileName, path.c_str());
  }

  zq::XPanelServices &xpanel() { return host.set<zq::XPanelServices>(); }
  zq::FileRequests &files() { return host.set<zq::FileRequests>(); }

  zq::test::TempFolder dir_{"zqaudio3-"};

 private:
  void *textureStandIn_[32] = {};
};

}  // namespace soundrig_test
