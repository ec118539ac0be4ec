/*
 * Checks the output name and the frame range, then runs the scene without rendering and hands it
 * to exportGltf, which writes the file. Both checks come before the Host is made and the scene is
 * read, so a mistyped argument ends early with exit code 2. A HostError thrown later becomes one
 * message on stderr and exit code 1.
 */
#include <cstdio>
#include <filesystem>

#include "commands.hpp"
#include "frame_range.hpp"
#include "gltf_export.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/messages.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"

namespace zq::cli {

void addExport(CLI::App &app, ExportOptions &o) {
  auto *sub = app.add_subcommand("export",
                                 "Write a scene's animation as glTF: meshes, morph targets and their weights, "
                                 "item motion, cameras and lights");
  sub->add_option("scene", o.scene, "scene file (JSON)")->required();
  sub->add_option("out", o.out, "FILE.glb (binary) or FILE.gltf (JSON with its buffer inline)")->required();
  sub->add_option("--frames", o.frames, "frames A-B, or the one frame A (default: the scene's own)");
  sub->add_flag("--no-bake", o.noBake,
                "refuse an object that a displacement other than a mixer moves, instead of baking its points");
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  addGltfLimit(*sub, o.gltfMaxElements);
}

int exportScene(const ExportOptions &o) {
  const std::filesystem::path out = o.out;
  // The extension keeps its dot and its case, so "shot.GLB" gives ".GLB" and is refused.
  const std::string extension = out.extension().string();
  if (extension != ".glb" && extension != ".gltf") {
    std::fprintf(stderr, "zqhost export: %s: expected a file name ending in .glb or .gltf\n", o.out.c_str());
    return 2;
  }
  // Stays empty without --frames, which is how the settings below know to take the scene's own
  // range.
  std::optional<FrameRange> range;
  if (!o.frames.empty()) {
    std::string why;
    range = parseFrameRange(o.frames, why);
    if (!range) {
      std::fprintf(stderr, "zqhost export: --frames %s: %s\n", o.frames.c_str(), why.c_str());
      return 2;
    }
  }
  Host host;
  printMessages(host.messages());
  // A module that misbehaves is recorded and warned of; the export goes on, as a run does.
  host.setMisbehaviourPolicy(MisbehaviourPolicy::Log);
  try {
    SceneDocument doc = readSceneFile(o.scene);
    GltfExportSettings settings;
    // With --frames 10-20 these become 10 and 20. The document's frames must be read here, because
    // doc is moved into the SceneRun further down and is not to be used after that.
    settings.first = range ? range->first : doc.firstFrame;
    settings.last = range ? range->last : doc.lastFrame;
    settings.bake = !o.noBake;
    settings.binary = extension == ".glb";
    RunSettings run;
    run.pluginDir = pluginDir(o.plugins);
    run.gltfMaxElements = o.gltfMaxElements;
    run.render = false;
    run.threads = usableCores();
    SceneRun scene(host, std::move(doc), run);
    const GltfExportReport report = exportGltf(scene, out, settings);
    std::printf("exported %s: %zu nodes, %zu meshes, %zu morph targets, %zu frames\n", out.string().c_str(),
                report.nodes, report.meshes, report.morphTargets, report.frames);
    for (const auto &item : report.baked)
      std::printf("%s: its displaced points baked, one morph target per frame\n", item.c_str());
    return 0;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost export: %s\n", e.what());
    return 1;
  }
}

}  // namespace zq::cli
