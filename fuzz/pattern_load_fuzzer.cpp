// PatternRig's load on fuzzed saved data, through the real host and its procedural
// textures: for each of the three kinds (channel, motion, filter) an instance is created,
// loads the items (scale, offset, axis, then the texture's own block), is evaluated once
// (so a loaded axis is used to index the sample point) and saved, then destroyed.
// Nothing may be left behind and nothing misused.
#include <array>
#include <cstdint>

#include "item_bytes.hpp"
#include "leftovers.hpp"
#include "loaded_handler.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/host.hpp"
#include "zqhost/stream.hpp"

namespace {

constexpr const char *kTarget = "pattern_load_fuzzer";
constexpr const char *kClasses[3] = {ZQ_CLASS_CHANNEL_HANDLER, ZQ_CLASS_ITEM_MOTION_HANDLER,
                                     ZQ_CLASS_IMAGE_FILTER_HANDLER};
constexpr const char *kServers[3] = {"ZQ_TextureChannel", "ZQ_TextureMotion", "ZQ_TextureFilter"};

struct Pattern {
  zq::test::LoadedModule loaded{zq::defaultPluginDir() / "patternrig.so"};
  zq::Host &host = loaded.host;
  zq::test::HandlerServer *handlers[3] = {&loaded.server(kClasses[0], kServers[0]),
                                          &loaded.server(kClasses[1], kServers[1]),
                                          &loaded.server(kClasses[2], kServers[2])};
  ZqChannelID channel = nullptr;
  ZqItemID item = nullptr;
  zq::Image image{4, 3, 0.25f, 0.5f, 0.75f, 1.0f};

  Pattern() {
    for (int k = 0; k < 3; ++k) {
      if (handlers[k]->activate() != 0) zq::fuzz::fail(kTarget, std::string("activation failed: ") + kServers[k]);
    }
    channel = host.set<zq::ChannelServices>().addChannel("Channel");
    item = host.scene().addItem("Item", zq::ItemKind::Null);
  }

  void evaluate(int kind, void *instance) {
    switch (kind) {
      case 0: zq::runChannel(handlers[0]->call(instance), channel, 12, 0.5, 1.0); break;
      case 1: zq::runMotion(handlers[1]->call(instance), item, 12, 0.5); break;
      default: zq::runFilter(handlers[2]->call(instance), image, 12); break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static Pattern pattern;
  const zq::SavedItems items = zq::fuzz::decodeItems(data, size);
  for (int kind = 0; kind < 3; ++kind) {
    zq::test::HandlerServer &handler = *pattern.handlers[kind];
    const char *error = nullptr;
    void *instance = handler.create(pattern.item, &error);
    if (!instance) zq::fuzz::fail(kTarget, "create refused");
    {
      zq::StreamReader reader(items);
      handler.call(instance).load(reader.record());
    }
    pattern.evaluate(kind, instance);
    handler.call(instance).describe();
    {
      zq::StreamWriter writer;
      handler.call(instance).save(writer.record());
      if (writer.openBlocks() != 0) zq::fuzz::fail(kTarget, "save left a block open");
    }
    handler.destroy(instance);
  }
  zq::fuzz::requireNothingLeft(pattern.host, kTarget);
  return 0;
}
