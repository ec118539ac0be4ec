// The scene file reader on fuzzed text, and what a scene that reads brings to life: a
// scene that is refused must be refused with the host's own error (naming the file and the
// place), never another exception or a crash; a scene that reads is run for its first
// frame (its modules loaded, its instances created and loaded from their saved data, its
// panel edits applied) and torn down, after which nothing may be left behind.
#include <dlfcn.h>

#include <cstdint>
#include <exception>
#include <string>

#include "leftovers.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"
#include "zqtools3_inspect.h"

namespace {

constexpr const char *kTarget = "scene_fuzzer";

// Scenes that are whole in the input and small enough to run one frame well within the
// fuzzer's time limit. A mesh named by file is left to the importers' own targets: its
// import would make the run depend on files outside the input (and take most of the time).
bool runnable(const zq::SceneDocument &doc) {
  std::size_t points = 0;
  for (const auto &item : doc.items) {
    if (!item.mesh) continue;
    if (!item.mesh->inlineMesh) return false;
    points += item.mesh->inlineMesh->points.size();
  }
  return doc.items.size() <= 16 && points <= 4096;
}

// Each input loads and unloads the modules; libFuzzer keeps reading the coverage counters
// of every module it has seen, so they stay mapped: opened once here and never unloaded
// (a later load by the host finds them resident, and its unload leaves them so).
void keepModulesResident() {
  static const bool done = [] {
    for (const char *name : {"blendrig.so", "patternrig.so", "soundrig.so"})
      dlopen((zq::defaultPluginDir() / name).c_str(), RTLD_NOW | RTLD_NODELETE);
    return true;
  }();
  (void)done;
}

void runFirstFrame(zq::Host &host, zq::SceneDocument doc) {
  zq::RunSettings settings;
  settings.pluginDir = zq::defaultPluginDir();
  settings.render = doc.width * doc.height <= 64 * 64;
  const std::int32_t frame = doc.firstFrame;
  zq::SceneRun run(host, std::move(doc), settings);
  run.evaluate(frame);
  run.save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  keepModulesResident();
  // A host of its own for each input: a scene run leaves its items, meshes and channels
  // in the host's scene, which the next input must not find there.
  zq::Host host;
  static const std::string file = zq::fuzz::scratchFolder() + "/scene.json";
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    zq::SceneDocument doc = zq::parseScene(text, file);
    if (runnable(doc)) runFirstFrame(host, std::move(doc));
  } catch (const zq::HostError &e) {
    const std::string message = e.what();
    if (dynamic_cast<const zq::SceneFormatError *>(&e) && message.find("scene.json") == std::string::npos)
      zq::fuzz::fail(kTarget, "a refusal that does not name the file: " + message);
  } catch (const std::exception &e) {
    zq::fuzz::fail(kTarget, std::string("an error that is not the host's own: ") + e.what());
  }
  zq::fuzz::requireNothingLeft(host, kTarget);
  // The toolkit keeps what a module's startup registers (BlendRig's key image) past its
  // unload; each input loads the modules again.
  zqt::Reset();
  return 0;
}
