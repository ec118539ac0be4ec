// BlendRig's MixerLoad on fuzzed saved data, through the real host: a mixer on an object
// with a small catalogue (two groups and a morph without a group) loads the items, moves
// to a new time (so loaded envelopes are evaluated), displaces every point, saves itself
// again and is destroyed. Nothing may be left behind and nothing misused.
#include <cstdint>
#include <cstdio>

#include "item_bytes.hpp"
#include "leftovers.hpp"
#include "loaded_handler.hpp"
#include "zq_eval.h"
#include "zqhost/mesh.hpp"
#include "zqhost/stream.hpp"
#include "zqtools3_inspect.h"

namespace {

constexpr const char *kTarget = "mixer_load_fuzzer";
constexpr std::size_t kPoints = 3;

zq::MeshData catalogueMesh() {
  zq::MeshData mesh;
  for (std::size_t i = 0; i < kPoints; ++i) mesh.points.push_back({double(i), 0.0, 0.0});
  const char *names[] = {"Blink", "Mouth.Open", "Mouth.Smile", "Brow.Up", "Smile"};
  for (int m = 0; m < 5; ++m) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = names[m];
    map.resize(kPoints);
    const float offset[3] = {float(m + 1), 0.5f, -1.0f};
    for (std::size_t p = 0; p < kPoints; ++p)
      if ((p + m) % 2 == 0 || m == 0) map.set(p, offset);
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

struct Mixer : zq::test::LoadedHandler {
  ZqItemID object = nullptr;

  Mixer() : LoadedHandler(ZQ_CLASS_DISPLACEMENT_HANDLER) {
    zqt::Reset();
    zqt::SetViolationEcho(false);
    load(zq::defaultPluginDir() / "blendrig.so", "ZQ_MorphMixer");
    if (activate() != 0) zq::fuzz::fail(kTarget, "the mixer's activation failed");
    object = host.scene().addItem("Face", zq::ItemKind::Object);
    host.set<zq::MeshServices>().setMesh(object, catalogueMesh());
  }

  void displaceAll(void *instance) {
    auto &meshes = host.set<zq::MeshServices>();
    for (std::size_t p = 0; p < kPoints; ++p) {
      PointAccess access{};
      access.point = zq::MeshServices::pointId(p);
      access.mesh = meshes.accessor(object);
      call(instance).displace(&access);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static Mixer mixer;
  const zq::SavedItems items = zq::fuzz::decodeItems(data, size);

  const char *error = nullptr;
  void *instance = mixer.create(mixer.object, &error);
  if (!instance) zq::fuzz::fail(kTarget, std::string("create refused: ") + (error ? error : ""));
  {
    zq::StreamReader reader(items);
    mixer.call(instance).load(reader.record());
  }
  mixer.displaceAll(instance);  // the loaded weights
  mixer.call(instance).newTime(15, 0.5);
  mixer.displaceAll(instance);  // the loaded envelopes' values
  mixer.call(instance).describe();
  {
    zq::StreamWriter writer;
    mixer.call(instance).save(writer.record());
    if (writer.openBlocks() != 0) zq::fuzz::fail(kTarget, "save left a block open");
  }
  mixer.destroy(instance);
  zq::fuzz::requireNothingLeft(mixer.host, kTarget);
  return 0;
}
