// PatternRig loaded into a fresh host, its three handlers activated with real records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "loaded_handler.hpp"
#include "module_fixture.hpp"
#include "zq_module.h"
#include "zq_texture.h"
#include "zqhost/evaluation.hpp"
#include "zqhost/stream.hpp"
#include "zqhost/textures.hpp"

namespace zq::test {

inline constexpr const char *kHandlerClasses[3] = {ZQ_CLASS_CHANNEL_HANDLER, ZQ_CLASS_ITEM_MOTION_HANDLER,
                                                   ZQ_CLASS_IMAGE_FILTER_HANDLER};
inline constexpr const char *kServerNames[3] = {"ZQ_TextureChannel", "ZQ_TextureMotion", "ZQ_TextureFilter"};

// A "Texture Functions" table that forwards to the host's but replaces evaluate, so a test
// sees each SamplePoint as the module handed it over and decides what the texture gives.
struct TextureSpy {
  struct Call {
    SamplePoint sample;
    std::array<double, ZQ_TEXTURE_OUTPUT_DOUBLES> outputBefore;
  };
  std::vector<Call> calls;
  int writeCount = 1;  // doubles written into the output buffer (0: writes nothing)
  std::array<double, ZQ_TEXTURE_OUTPUT_DOUBLES> values{0.5, 0.5, 0.5, 0.5};
  double weight = 1.0;
  // Instead of the constants above, when set: the texture at a sample.
  std::function<double(const SamplePoint &, double *)> texture;
  bool record = true;

  TextureFunctions table{};
  static TextureSpy *current;
  static double evaluate(ZqTextureID, const SamplePoint *sample, double *output);
};

class PatternRigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces "Texture Functions" with the spy; call before activate().
  void useSpy();
  // Activates the three handlers; gives their results.
  std::array<int32_t, 3> activate();

  // The handler of a kind (0 channel, 1 motion, 2 filter).
  HandlerServer &handler(int kind) { return *handlers[kind]; }
  void *create(int kind);
  void destroy(int kind, void *instance);
  SavedItems save(int kind, void *instance);
  void load(int kind, void *instance, const SavedItems &items);
  const char *describe(int kind, void *instance);
  ZqTextureID textureOf(void *instance);

  double channel(void *instance, double time, double incoming, std::int32_t frame = 0);
  MotionResult motion(void *instance, std::array<double, 3> position, std::array<double, 3> second = {1.0, 1.0, 1.0},
                      double time = 0.0);
  FilterResult filter(void *instance, const Image &image, std::int32_t frame = 0);

  LoadedModule pattern{pluginPath("patternrig")};
  Host &host = pattern.host;
  Module &mod = pattern.module;
  HandlerServer *handlers[3] = {&pattern.server(kHandlerClasses[0], kServerNames[0]),
                                &pattern.server(kHandlerClasses[1], kServerNames[1]),
                                &pattern.server(kHandlerClasses[2], kServerNames[2])};
  TextureSpy spy;
  ZqChannelID channelId = nullptr;
  ZqItemID itemId = nullptr;
};

// Builds a layer with the given kind; the rest as a new layer has it.
inline Layer layerOf(LayerKind kind) {
  Layer l;
  l.kind = kind;
  return l;
}

inline SavedItems floatsIntsOf(float scale, float offset, std::int32_t axis) {
  SavedItems items;
  items.push_back({std::vector<float>{scale}});
  items.push_back({std::vector<float>{offset}});
  items.push_back({std::vector<std::int32_t>{axis}});
  return items;
}

}  // namespace zq::test
