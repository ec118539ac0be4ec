#include <cstdio>
#include <filesystem>

#include "commands.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"
#include "zqhost/scene_write.hpp"

namespace zq::cli {

void addSave(CLI::App &app, SaveOptions &o) {
  auto *sub =
      app.add_subcommand("save", "Load a scene with every instance, then save it as the instances save themselves now");
  sub->add_option("scene", o.scene, "scene file (JSON)")->required();
  sub->add_option("out", o.out, "file to save to")->required();
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  addGltfLimit(*sub, o.gltfMaxElements);
}

namespace {

// The scene's path from the working folder. Read through it, every path the scene gives
// relative stays relative (to the working folder) and the save rebases it to OUT's folder,
// while a path the scene gives absolute stays absolute.
std::filesystem::path fromWorkingFolder(const std::filesystem::path &scene) {
  if (scene.is_relative()) return scene;
  const auto rel = scene.lexically_normal().lexically_relative(std::filesystem::current_path());
  return rel.empty() ? scene : rel;
}

}  // namespace

int save(const SaveOptions &o) {
  Host host;
  printMessages(host.messages());
  if (o.out.empty()) {
    std::fprintf(stderr, "zqhost save: expected the path of the file to save to, found an empty name\n");
    return 1;
  }
  try {
    RunSettings settings;
    settings.pluginDir = pluginDir(o.plugins);
    settings.gltfMaxElements = o.gltfMaxElements;
    settings.render = false;
    SceneRun scene(host, readSceneFile(fromWorkingFolder(o.scene)), settings);
    const std::filesystem::path out = std::filesystem::absolute(o.out);
    writeFileAtomically(out, sceneFileText(toJson(scene.save(), out.parent_path()), out));
    std::printf("saved %s with %zu instances\n", out.string().c_str(), scene.instanceCount());
    return 0;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost save: %s\n", e.what());
    return 1;
  }
}

}  // namespace zq::cli
