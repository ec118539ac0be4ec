#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "frame_range.hpp"
#include "zqhost/counted.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/module.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/scene_run.hpp"

namespace zq::cli {

#ifndef ZQ_DEMO_SCENE
#define ZQ_DEMO_SCENE ""
#endif

std::filesystem::path demoScene() { return ZQ_DEMO_SCENE; }

std::filesystem::path pluginDir(const std::string &given) {
  return given.empty() ? defaultPluginDir() : std::filesystem::path(given);
}

void addRun(CLI::App &app, RunOptions &o) {
  auto *sub = app.add_subcommand("run", "Run a scene (the bundled demo when none is given) and write its outputs");
  sub->add_option("scene", o.scene, "scene file (JSON)");
  sub->add_option("--frames", o.frames, "frames A-B, or the one frame A (default: the scene's own)");
  sub->add_option("--out", o.out, "folder for the outputs")
      ->capture_default_str()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  sub->add_option("--threads", o.threads, "displacement threads (default: every core)")
      ->check(CLI::Range(0, 256));
  sub->add_flag("--no-render", o.noRender, "skip rendering and image filters");
}

namespace {

// The output folder and the ones in it, made where missing. A path that cannot be a
// folder is refused with the reason, before any output is written.
void makeOutputFolders(const std::filesystem::path &out, bool frames) {
  std::vector<std::filesystem::path> folders = {out, out / "objects"};
  if (frames) folders.push_back(out / "frames");
  for (const auto &folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) continue;
    if (std::filesystem::exists(folder, ec))
      throw HostError("--out " + out.string() + ": " + folder.string() +
                      " is a file; expected a folder there, or nothing");
    std::filesystem::create_directories(folder, ec);
    if (ec)
      throw HostError("--out " + out.string() + ": cannot make the folder " + folder.string() +
                      " (" + ec.message() + ")");
  }
}

std::string frameName(std::int32_t frame) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(frame));
  return buf;
}

// A file name from an item name: what a file system might take otherwise becomes '_'.
std::string fileSafe(std::string name) {
  for (char &c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

}  // namespace

int run(const RunOptions &o) {
  std::filesystem::path scenePath = o.scene.empty() ? demoScene() : std::filesystem::path(o.scene);
  if (scenePath.empty()) {
    std::fprintf(stderr, "zqhost run: no scene given, and this build has no demo scene\n");
    return 2;
  }
  std::int32_t first = 0, last = 0;
  if (!o.frames.empty()) {
    std::string why;
    const auto range = parseFrameRange(o.frames, why);
    if (!range) {
      std::fprintf(stderr, "zqhost run: --frames %s: %s\n", o.frames.c_str(), why.c_str());
      return 2;
    }
    first = range->first;
    last = range->last;
  }

  Host host;
  host.messages().onMessage = [](const Message &m) {
    std::fprintf(stderr, "zqhost: %s%s%s\n", m.first.c_str(), m.second.empty() ? "" : ": ", m.second.c_str());
  };
  host.set<EnvelopeServices>().onGraphEditor = [](const GraphEditorRequest &, const std::string &name) {
    std::fprintf(stderr, "zqhost: graph editor shows channel group \"%s\"\n", name.c_str());
  };
  try {
    SceneDocument doc = readSceneFile(scenePath);
    if (o.frames.empty()) {
      first = doc.firstFrame;
      last = doc.lastFrame;
    }
    RunSettings settings;
    settings.pluginDir = pluginDir(o.plugins);
    settings.threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.render = !o.noRender;
    SceneRun scene(host, std::move(doc), settings);

    const std::filesystem::path out = o.out;
    makeOutputFolders(out, settings.render);

    const auto names = scene.objectNames();
    std::vector<ChannelSeries> series;
    for (const auto &n : scene.channelNames()) series.push_back({n, {}});
    std::vector<std::int32_t> frames;
    double hostTime = 0, moduleTime = 0;
    const auto start = std::chrono::steady_clock::now();
    // Counted, not compared: a last frame of INT32_MAX has no successor to stop at.
    const auto count = static_cast<int>(FrameRange{first, last}.count());
    Progress progress(count);
    for (int done = 0; done < count; ++done) {
      const std::int32_t f = first + done;
      FrameResult r = scene.evaluate(f);
      hostTime += r.hostSeconds;
      moduleTime += r.moduleSeconds;
      frames.push_back(f);
      for (std::size_t c = 0; c < r.channels.size(); ++c) series[c].values.push_back(r.channels[c]);
      for (std::size_t i = 0; i < names.size(); ++i)
        writeFileAtomically(out / "objects" / (fileSafe(names[i]) + "." + frameName(f) + ".obj"),
                            objText(names[i], r.objects[i], scene.polygons(i)));
      if (settings.render) writePng(r.image, out / "frames" / ("frame." + frameName(f) + ".png"));
      progress.step(done + 1, f);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writeFileAtomically(out / "channels.csv", channelCsv(frames, series));
    writeFileAtomically(out / "channels.svg", channelSvg(frames, series));

    const double n = static_cast<double>(frames.size());
    char summary[1024];
    std::snprintf(summary, sizeof summary,
                  "scene: %s\nframes: %d to %d (%s at %g fps)\nobjects: %zu\ninstances: %zu\n"
                  "channels: %zu\ntime per frame: %.3f ms (host %.3f ms, modules %.3f ms), %s\n"
                  "outputs: %s\n",
                  scenePath.string().c_str(), static_cast<int>(first), static_cast<int>(last),
                  counted(static_cast<long long>(frames.size()), "frame").c_str(),
                  scene.document().framesPerSecond, names.size(), scene.instanceCount(), series.size(),
                  1000 * wall / n, 1000 * hostTime / n, 1000 * moduleTime / n, counted(settings.threads, "thread").c_str(),
                  out.string().c_str());
    writeFileAtomically(out / "summary.txt", summary);
    std::fputs(summary, stdout);
    return 0;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost run: %s\n", e.what());
    return 1;
  } catch (const std::filesystem::filesystem_error &e) {
    if (e.path1().empty())
      std::fprintf(stderr, "zqhost run: %s\n", e.what());
    else
      std::fprintf(stderr, "zqhost run: %s: %s\n", e.path1().string().c_str(), e.code().message().c_str());
    return 1;
  }
}

}  // namespace zq::cli
