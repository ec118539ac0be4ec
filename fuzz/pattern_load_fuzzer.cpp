// PatternRig's load on fuzzed saved data, through the real host and its procedural
// textures: for each of the three kinds (channel, motion, filter) an instance is created,
// loads the items (scale, offset, axis, then the texture's own block), is evaluated once
// (so a loaded axis is used to index the sample point) and saved, then destroyed.
// Nothing may be left behind and nothing misused.
#include <array>
#include <cstdint>
#include <optional>

#include "item_bytes.hpp"
#include "leftovers.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"
#include "zqhost/stream.hpp"

namespace {

constexpr const char *kTarget = "pattern_load_fuzzer";
constexpr const char *kClasses[3] = {ZQ_CLASS_CHANNEL_HANDLER, ZQ_CLASS_ITEM_MOTION_HANDLER,
                                     ZQ_CLASS_IMAGE_FILTER_HANDLER};
constexpr const char *kServers[3] = {"ZQ_TextureChannel", "ZQ_TextureMotion", "ZQ_TextureFilter"};

struct Pattern {
  zq::Host host;
  std::optional<zq::Module> module;
  std::array<InstanceHooks, 3> inst{};
  std::array<HandlerRecord, 3> record{};
  ZqChannelID channel = nullptr;
  ZqItemID item = nullptr;
  zq::Image image{4, 3, 0.25f, 0.5f, 0.75f, 1.0f};

  Pattern() {
    module.emplace(zq::Module::load(zq::defaultPluginDir() / "patternrig.so"));
    for (int k = 0; k < 3; ++k) {
      record[k].channel.inst = &inst[k];
      if (module->activate(kClasses[k], kServers[k], &record[k]) != 0)
        zq::fuzz::fail(kTarget, std::string("activation failed: ") + kServers[k]);
    }
    channel = host.set<zq::ChannelServices>().addChannel("Channel");
    item = host.scene().addItem("Item", zq::ItemKind::Null);
  }

  void evaluate(int kind, void *instance) {
    switch (kind) {
      case 0:
        zq::runChannel(record[0].channel, instance, channel, 12, 0.5, 1.0);
        break;
      case 1:
        zq::runMotion(record[1].motion, instance, item, 12, 0.5);
        break;
      default:
        zq::runFilter(record[2].filter, instance, image, 12);
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static Pattern pattern;
  const zq::SavedItems items = zq::fuzz::decodeItems(data, size);
  for (int kind = 0; kind < 3; ++kind) {
    const char *error = nullptr;
    void *instance = pattern.inst[kind].create(nullptr, pattern.item, &error);
    if (!instance) zq::fuzz::fail(kTarget, "create refused");
    {
      zq::StreamReader reader(items);
      pattern.inst[kind].load(instance, reader.record());
    }
    pattern.evaluate(kind, instance);
    pattern.inst[kind].describe(instance);
    {
      zq::StreamWriter writer;
      pattern.inst[kind].save(instance, writer.record());
      if (writer.openBlocks() != 0) zq::fuzz::fail(kTarget, "save left a block open");
    }
    pattern.inst[kind].destroy(instance);
  }
  zq::fuzz::requireNothingLeft(pattern.host, kTarget);
  return 0;
}
