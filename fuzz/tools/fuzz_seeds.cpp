// Writes the saved data of every plug-in instance of the scenes given as seeds for the
// module load fuzzers, in their byte form:
//   zq_fuzz_seeds CORPUS-FOLDER SCENE.json...
// puts each instance's data under CORPUS-FOLDER/<fuzzer>/<scene>-<n>, choosing the
// fuzzer by the instance's module (BlendRig, PatternRig or SoundRig servers).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "item_bytes.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"

namespace {

namespace fs = std::filesystem;

const char *fuzzerOf(const std::string &server) {
  if (server == "ZQ_MorphMixer") return "mixer_load_fuzzer";
  if (server == "ZQ_SoundRig") return "sound_load_fuzzer";
  if (server.rfind("ZQ_Texture", 0) == 0) return "pattern_load_fuzzer";
  return nullptr;
}

int written = 0;

void seed(const fs::path &corpus, const std::string &stem, const zq::PluginDoc &plugin) {
  const char *fuzzer = fuzzerOf(plugin.server);
  if (!fuzzer || !plugin.data) return;
  fs::create_directories(corpus / fuzzer);
  const fs::path out = corpus / fuzzer / (stem + "-" + std::to_string(++written));
  std::ofstream(out, std::ios::binary) << zq::fuzz::encodeItems(*plugin.data);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER SCENE.json...\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  try {
    for (int i = 2; i < argc; ++i) {
      const zq::SceneDocument doc = zq::readSceneFile(argv[i]);
      const std::string stem = fs::path(argv[i]).stem().string();
      for (const auto &item : doc.items) {
        for (const auto &p : item.plugins) seed(corpus, stem, p);
        for (const auto &c : item.channels)
          for (const auto &p : c.plugins) seed(corpus, stem, p);
      }
      for (const auto &p : doc.filters) seed(corpus, stem, p);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  std::printf("%d seeds written\n", written);
  return 0;
}
