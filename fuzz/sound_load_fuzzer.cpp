// SoundRig's load on fuzzed saved data, through the real host: an instance is created,
// given a short sound (as its panel would), loads the items (offset, scale, speed and
// time offset), is evaluated once at a channel time (so a loaded time offset places the
// window), saved and destroyed. Nothing may be left behind and nothing misused, the wave
// included.
#include <cstdint>
#include <cstdio>

#include "audio_driver.h"
#include "item_bytes.hpp"
#include "leftovers.hpp"
#include "loaded_handler.hpp"
#include "sound_files.hpp"
#include "steady_heap.hpp"
#include "zq_texture.h"
#include "zqhost/evaluation.hpp"
#include "zqhost/stream.hpp"

namespace {

constexpr const char *kTarget = "sound_load_fuzzer";
namespace snd = zqaudio3::testing;

struct Sound : zq::test::LoadedHandler {
  void *textureStandIn[32] = {};
  ZqChannelID channel = nullptr;
  std::string soundFile = zq::fuzz::scratchFolder() + "/tone.wav";

  Sound() : LoadedHandler(ZQ_CLASS_CHANNEL_HANDLER) {
    // The handler requires "Texture Functions" without calling it.
    if (!host.services().has(ZQ_TEXTURE_FUNCTIONS)) host.services().add(ZQ_TEXTURE_FUNCTIONS, textureStandIn);
    load(zq::defaultPluginDir() / "soundrig.so", AUDIO_SERVER_NAME);
    if (activate() != 0) zq::fuzz::fail(kTarget, "activation failed");
    channel = host.set<zq::ChannelServices>().addChannel("Channel");
    snd::WriteSound(soundFile, {snd::Format::Wav8, 8000, 1, 0.25}, snd::Sine(440.0, 0.8));
    zq::fuzz::fillClosedWaveMemory(kTarget, soundFile);
  }
};

Sound &state() {
  static Sound sound;
  return sound;
}

}  // namespace

// The host, the module and the warm-up are made before the first input, outside its time
// limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Sound &sound = state();
  const zq::SavedItems items = zq::fuzz::decodeItems(data, size);
  void *instance = sound.create(nullptr);
  if (!instance) zq::fuzz::fail(kTarget, "create refused");
  auto *driver = static_cast<AudioDriverInstance *>(instance);
  std::snprintf(driver->fileName, sizeof driver->fileName, "%s", sound.soundFile.c_str());
  {
    zq::StreamReader reader(items);
    sound.call(instance).load(reader.record());
  }
  zq::runChannel(sound.call(instance), sound.channel, 3, 0.1, 0.0);
  sound.call(instance).describe();
  {
    zq::StreamWriter writer;
    sound.call(instance).save(writer.record());
  }
  sound.destroy(instance);
  zq::fuzz::requireNothingLeft(sound.host, kTarget);
  return 0;
}
