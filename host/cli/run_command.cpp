#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "chunk_record.hpp"
#include "commands.hpp"
#include "frame_range.hpp"
#include "option_checks.hpp"
#include "zqhost/counted.hpp"
#include "zqhost/crash_report.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/frame_memory.hpp"
#include "zqhost/frame_writer.hpp"
#include "zqhost/image.hpp"
#include "zqhost/module.hpp"
#include "zqhost/output_folder.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"
#ifdef ZQ_MOVIE
#include "movie.hpp"
#endif

namespace zq::cli {

#ifndef ZQ_DEMO_SCENE
#define ZQ_DEMO_SCENE ""
#endif
// From the program's folder to the installed demo (cmake/ZqInstall.cmake).
#ifndef ZQ_INSTALLED_DEMO_SCENE
#define ZQ_INSTALLED_DEMO_SCENE "../share/zq/demo/demo.json"
#endif

// An empty result means there is no demo to run, so readRequest and serve test for it and print a
// message before a scene is read.
std::filesystem::path demoScene() {
  // An installed zqhost runs the demo installed with it; a built one the build's.
  if (auto installed = besideProgram(ZQ_INSTALLED_DEMO_SCENE)) return *installed;
  return ZQ_DEMO_SCENE;
}

// An empty string stands for an option that was not given. run, save and serve all resolve the
// folder here, so the same option leads to the same modules in each.
std::filesystem::path pluginDir(const std::string &given) {
  return given.empty() ? defaultPluginDir() : std::filesystem::path(given);
}

void addGltfLimit(CLI::App &command, std::size_t &limit) {
  command
      .add_option("--gltf-max-elements", limit, "points, morph offsets and indices one glTF file may declare in all")
      ->capture_default_str()
      ->check(wholeAboveZero());
}

void addRun(CLI::App &app, RunOptions &o) {
  auto *sub = app.add_subcommand("run", "Run a scene (the bundled demo when none is given) and write its outputs");
  sub->add_option("scene", o.scene, "scene file (JSON)");
  sub->add_option("--frames", o.frames, "frames A-B, or the one frame A (default: the scene's own)");
  sub->add_option("--out", o.out, "folder for the outputs")
      ->capture_default_str()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  sub->add_option("--threads", o.threads, "displacement threads (default: every core the command may run on)")
      ->check(CLI::Range(0, 256));
  sub->add_flag("--no-render", o.noRender, "skip rendering and image filters");
  sub->add_option("--write", o.write, "outputs to write, of frames,objects,channels,summary")->capture_default_str();
  sub->add_flag("--force", o.force, "write into a folder that holds files of no zqhost run");
  sub->add_flag("--quiet", o.quiet, "print only errors");
  sub->add_flag("--json", o.json, "print the run's summary as JSON on standard output");
  sub->add_option("--movie", o.movie, "also write the rendered frames as a movie (H.264 and AAC in MP4)");
  sub->add_option("--movie-audio", o.movieAudio,
                  "the SoundRig instance whose sound the movie carries: ITEM, ITEM/CHANNEL or ITEM/GROUP/ENVELOPE "
                  "(default: the scene's first)");
  sub->add_flag("--chunk", o.chunk, "also write zqhost-chunk.json, by which zqhost merge joins this run to others");
  addGltfLimit(*sub, o.gltfMaxElements);
}

namespace {

std::optional<OutputKinds> parseWrites(const std::string &text) {
  OutputKinds w;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    if (part == "frames")
      w.frames = true;
    else if (part == "objects")
      w.objects = true;
    else if (part == "channels")
      w.channels = true;
    else if (part == "summary")
      w.summary = true;
    else
      return std::nullopt;
    at = comma + 1;
  }
  return w;
}

// SIGINT and SIGTERM ask the run to stop after the frame in progress; a second one ends
// the process at once (the handler is reset by the first).
volatile std::sig_atomic_t stopSignal = 0;
// Does nothing but store into a volatile sig_atomic_t, since very little else is allowed inside a
// signal handler. The frame loop and finishRun do the actual stopping.
extern "C" void askToStop(int signal) { stopSignal = signal; }

class StopOnSignals {
 public:
  StopOnSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = askToStop;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopOnSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopOnSignals(const StopOnSignals &) = delete;
  StopOnSignals &operator=(const StopOnSignals &) = delete;

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

const char *signalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

// A file system takes names of at most this many bytes.
constexpr std::size_t kLongestFileName = 255;

// The file name of each object's output (distinct, as the scene's names are), refused
// when it is longer than a file system takes.
std::vector<std::string> objectFileNames(const SceneRun &scene) {
  const auto names = scene.objectNames();
  std::vector<std::string> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    files.push_back(outputName(names[i]));
    // The number comes from objectItem rather than from `i`, so that the message points at the
    // item's place in the scene file.
    const std::string where = "/items/" + std::to_string(scene.objectItem(i));
    // The limit applies to one path component, so filename() drops the objects/ folder before the
    // length is measured. Frame 0 serves as the sample.
    const std::string example = std::filesystem::path(objectFrameFile(files.back(), 0)).filename().string();
    if (example.size() > kLongestFileName)
      throw HostError(where + "/name: the object's output name objects/" + files.back() + ".NNNN.obj is " +
                      std::to_string(example.size()) + " bytes long; a file name takes at most " +
                      std::to_string(kLongestFileName) + ": give the item a shorter name");
  }
  return files;
}

using FrameTime = FrameTiming;

nlohmann::json summaryJson(const std::filesystem::path &scenePath, const SceneRun &scene, std::int32_t first,
                           std::int32_t last, const std::vector<FrameTime> &times, std::size_t channels, int threads,
                           const std::filesystem::path &out, const std::vector<std::string> &written,
                           const nlohmann::json &stopped) {
  double total = 0, host = 0, modules = 0;
  nlohmann::json perFrame = nlohmann::json::array();
  for (const auto &t : times) {
    total += t.total;
    host += t.host;
    modules += t.modules;
    perFrame.push_back(
        {{"frame", t.frame}, {"ms", 1000 * t.total}, {"hostMs", 1000 * t.host}, {"modulesMs", 1000 * t.modules}});
  }
  const double n = times.empty() ? 1.0 : static_cast<double>(times.size());
  return {
      {"scene", scenePath.string()},
      {"frames", {{"first", first}, {"last", last}, {"done", times.size()}, {"fps", scene.document().framesPerSecond}}},
      {"objects", scene.objectNames().size()},
      {"instances", scene.instanceCount()},
      {"channels", channels},
      {"threads", threads},
      {"timePerFrame", {{"ms", 1000 * total / n}, {"hostMs", 1000 * host / n}, {"modulesMs", 1000 * modules / n}}},
      {"perFrame", perFrame},
      {"outputs", {{"folder", out.string()}, {"files", written}}},
      {"stopped", stopped}};
}

// What the command line asks of a run, checked before anything is read.
struct RunRequest {
  std::filesystem::path scene;
  std::optional<FrameRange> frames;  // none: the scene's own
  OutputKinds writes;
};

// The run the command line asks for; nothing when it asks for none that can be (the
// message printed).
std::optional<RunRequest> readRequest(const RunOptions &o) {
  RunRequest r;
  r.scene = o.scene.empty() ? demoScene() : std::filesystem::path(o.scene);
  if (r.scene.empty()) {
    std::fprintf(stderr, "zqhost run: no scene given, and this build has no demo scene\n");
    return std::nullopt;
  }
  if (!o.frames.empty()) {
    std::string why;
    const auto range = parseFrameRange(o.frames, why);
    if (!range) {
      std::fprintf(stderr, "zqhost run: --frames %s: %s\n", o.frames.c_str(), why.c_str());
      return std::nullopt;
    }
    r.frames = *range;
  }
  const auto writes = parseWrites(o.write);
  if (!writes) {
    std::fprintf(stderr,
                 "zqhost run: --write %s: expected a list of frames, objects, channels and summary, "
                 "separated by commas\n",
                 o.write.c_str());
    return std::nullopt;
  }
  r.writes = *writes;
  if (!o.movie.empty() && o.noRender) {
    std::fprintf(stderr, "zqhost run: --movie needs the rendered frames: it cannot be made with --no-render\n");
    return std::nullopt;
  }
  if (o.movie.empty() && !o.movieAudio.empty()) {
    std::fprintf(stderr, "zqhost run: --movie-audio chooses the sound of a movie: give --movie FILE.mp4 too\n");
    return std::nullopt;
  }
#ifndef ZQ_MOVIE
  if (!o.movie.empty()) {
    std::fprintf(stderr, "zqhost run: --movie: this zqhost was built without movies (ZQ_MOVIE off)\n");
    return std::nullopt;
  }
#endif
  return r;
}

// The host's messages go to standard error, only the errors with --quiet.
void printMessages(Host &host, bool quiet) {
  printMessages(host.messages(), quiet);
  host.set<EnvelopeServices>().onGraphEditor = [quiet](const GraphEditorRequest &, const std::string &name) {
    if (!quiet) std::fprintf(stderr, "zqhost: graph editor shows channel group \"%s\"\n", name.c_str());
  };
}

RunSettings runSettings(const RunOptions &o, const OutputKinds &writes) {
  RunSettings settings;
  settings.pluginDir = pluginDir(o.plugins);
  settings.threads = o.threads > 0 ? o.threads : usableCores();
  settings.render = !o.noRender && (writes.frames || !o.movie.empty());
  settings.gltfMaxElements = o.gltfMaxElements;
  return settings;
}

// The frames to run and what to write of them.
struct RunPlan {
  std::int32_t first = 0, last = 0;
  std::int64_t count = 0;  // counted, not compared: a last frame of INT32_MAX has no successor to stop at
  OutputKinds kinds;       // what is written; frames only when rendered
  bool chunk = false;      // the chunk record too, written last
  std::filesystem::path out;
  std::vector<std::string> objectFiles;  // per object
};

// Every file the run will write.
std::vector<std::string> plannedFiles(const RunPlan &plan) {
  std::vector<std::string> planned = runOutputFiles(plan.first, plan.last, plan.objectFiles, plan.kinds);
  // Listed as planned although a run stopped by a signal ends without writing it.
  if (plan.chunk) planned.push_back(farm::kChunkRecordFile);
  return planned;
}

// What the frames gave, as far as the run got.
struct FramesDone {
  // `frames`, `times` and the values of each series grow together in runFrames, so one index means
  // the same frame in all of them.
  std::vector<std::int32_t> frames;
  std::vector<ChannelSeries> series;  // per channel, a value per frame done
  std::vector<FrameTime> times;
  // Paths relative to the output folder, in the order they were written.
  std::vector<std::string> written;
};

#ifdef ZQ_MOVIE
using Movie = MovieWriter;
#else
struct Movie {
  void addFrame(const Image &) {}
};
#endif

// Threads that encode and write the frames' files: a frame's PNG, objects' text and
// writing take two to three times as long as evaluating and drawing it, so half the
// threads, up to four, keep up (one alone held a three-thread run of the demo to its pace).
int outputWorkers(int threads) { return std::clamp((threads + 1) / 2, 1, 4); }

// Runs the frames one by one until the last or a signal asks to stop. Each frame's files
// are encoded and written on the frame writer's threads while the next frames are
// evaluated, in frame order; a frame's time runs from its start to the next one's, and
// the last one's until every file is written. The movie takes each picture here, in
// order, before the writer takes it over.
FramesDone runFrames(SceneRun &scene, const RunPlan &plan, int threads, Movie *movie, bool quiet) {
  FramesDone done;
  for (const auto &n : scene.channelNames()) done.series.push_back({n, {}});
  const auto names = scene.objectNames();
  FrameResult r;  // kept from frame to frame, so that a frame reuses the last one's buffers
  const auto start = std::chrono::steady_clock::now();
  Progress progress(plan.count, quiet);
  // One frame waiting beside those being written: a frame held is its picture and its
  // points (130 MB for a 3840 x 2160 picture), and more in waiting would not go faster.
  const int workers = outputWorkers(threads);
  FrameWriter writer(workers, static_cast<std::size_t>(workers) + 1);
  for (std::int64_t d = 0; d < plan.count && !stopSignal; ++d) {
    const auto f = static_cast<std::int32_t>(plan.first + d);
    const auto frameStart = std::chrono::steady_clock::now();
    scene.evaluate(f, r);
    done.frames.push_back(f);
    for (std::size_t c = 0; c < r.channels.size(); ++c) done.series[c].values.push_back(r.channels[c]);
    if (movie) movie->addFrame(r.image);
    std::vector<std::string> files;
    if (plan.kinds.objects)
      for (std::size_t i = 0; i < names.size(); ++i) files.push_back(objectFrameFile(plan.objectFiles[i], f));
    if (plan.kinds.frames) files.push_back(renderedFrameFile(f));
    if (!files.empty()) {
      // The frame's points and picture go to the writer; the next frame makes its own.
      writer.add([&scene, &plan, &names, files, objects = std::move(r.objects), image = std::move(r.image)] {
        std::vector<FrameFile> out;
        if (plan.kinds.objects)
          for (std::size_t i = 0; i < names.size(); ++i)
            out.push_back({plan.out / files[i], objText(names[i], objects[i], scene.polygons(i), scene.surface(i))});
        if (plan.kinds.frames) {
          try {
            out.push_back({plan.out / files.back(), encodePng(image)});
          } catch (const HostError &e) {
            throw HostError((plan.out / files.back()).string() + ": " + e.what());
          }
        }
        return out;
      });
      done.written.insert(done.written.end(), files.begin(), files.end());
    }
    if (d + 1 == plan.count || stopSignal) writer.finish();
    const auto now = std::chrono::steady_clock::now();
    done.times.push_back({f, std::chrono::duration<double>(now - frameStart).count(), r.hostSeconds, r.moduleSeconds});
    progress.step(d + 1, f, std::chrono::duration<double>(now - start).count());
  }
  writer.finish();
  progress.finish();
  return done;
}

// How the signal stopped the run, for the summary and as JSON.
struct Stopped {
  std::string text;
  nlohmann::json json;
};

Stopped stoppedBy(int signal, const RunPlan &plan, const FramesDone &done) {
  const auto &frames = done.frames;
  Stopped s;
  s.text =
      (frames.empty() ? "before frame " + std::to_string(plan.first) : "at frame " + std::to_string(frames.back())) +
      " by " + signalName(signal) + ", " + std::to_string(frames.size()) + " of " + counted(plan.count, "frame") +
      " done";
  s.json = {{"signal", signalName(signal)}, {"framesDone", frames.size()}};
  if (!frames.empty()) s.json["atFrame"] = frames.back();
  return s;
}

// Writes the channels, the summary and the chunk record, prints the summary, and gives
// the exit code.
int finishRun(const RunOptions &o, const RunRequest &request, const SceneRun &scene, const RunSettings &settings,
              const RunPlan &plan, FramesDone &done) {
  Stopped stopped{"", nullptr};
  const int signal = stopSignal;
  if (signal) stopped = stoppedBy(signal, plan, done);
  if (plan.kinds.channels) {
    writeFileAtomically(plan.out / "channels.csv", channelCsv(done.frames, done.series));
    writeFileAtomically(plan.out / "channels.svg", channelSvg(done.frames, done.series));
    done.written.insert(done.written.end(), {"channels.csv", "channels.svg"});
  }
  const RunSummary facts{.scene = request.scene,
                         .first = plan.first,
                         .last = plan.last,
                         .framesPerSecond = scene.document().framesPerSecond,
                         .objects = scene.objectNames().size(),
                         .instances = scene.instanceCount(),
                         .channels = done.series.size(),
                         .threads = settings.threads,
                         .times = done.times,
                         .out = plan.out,
                         .stopped = stopped.text};
  const std::string summary = summaryText(facts);
  if (plan.kinds.summary) {
    writeFileAtomically(plan.out / "summary.txt", summary);
    done.written.push_back("summary.txt");
  }
  if (plan.chunk && !signal) {  // last: a chunk with its record is a finished one
    writeChunkRecord(plan.out,
                     farm::recordOf(scene, settings.pluginDir, facts, plan.objectFiles, plan.kinds, done.series));
    done.written.push_back(farm::kChunkRecordFile);
  }
  if (o.json)
    std::printf("%s\n", summaryJson(request.scene, scene, plan.first, plan.last, done.times, done.series.size(),
                                    settings.threads, plan.out, done.written, stopped.json)
                            .dump(2)
                            .c_str());
  else if (!o.quiet && !signal)
    std::fputs(summary.c_str(), stdout);
  if (signal) {
    std::fprintf(stderr, "zqhost run: stopped %s; the outputs of those frames are in %s\n", stopped.text.c_str(),
                 plan.out.string().c_str());
    return 128 + signal;
  }
  return 0;
}

// A complete movie is put in place; one a signal stopped is dropped with its temporary.
void finishMovie(std::optional<Movie> &movie, bool quiet) {
#ifdef ZQ_MOVIE
  if (!movie) return;
  if (stopSignal) {
    std::fprintf(stderr, "zqhost run: the movie %s is not written: the run was stopped\n",
                 movie->target().string().c_str());
    movie.reset();
    return;
  }
  movie->finish();
  if (!quiet)
    std::fprintf(stderr, "zqhost run: movie %s written (%.2f s of sound)\n", movie->target().string().c_str(),
                 movie->soundSeconds());
#else
  (void)movie;
  (void)quiet;
#endif
}

}  // namespace

int run(const RunOptions &o) {
  const auto request = readRequest(o);
  if (!request) return 2;
  Host host;
  // A module that misbehaves is recorded and warned of; the run goes on.
  host.setMisbehaviourPolicy(MisbehaviourPolicy::Log);
  printMessages(host, o.quiet);
  StopOnSignals stopOnSignals;
  reportModuleCrashes();
  try {
    SceneDocument doc = readSceneFile(request->scene);
    RunPlan plan;
    plan.first = request->frames ? request->frames->first : doc.firstFrame;
    plan.last = request->frames ? request->frames->last : doc.lastFrame;
    plan.count = FrameRange{plan.first, plan.last}.count();
    const RunSettings settings = runSettings(o, request->writes);
    plan.kinds = request->writes;
    plan.kinds.frames = settings.render && request->writes.frames;
    plan.chunk = o.chunk;
    plan.out = o.out;
    if (o.chunk) farm::checkRecordable(request->scene, settings.pluginDir);
    SceneRun scene(host, std::move(doc), settings);
    plan.objectFiles = objectFileNames(scene);

    OutputFolder folder(plan.out, o.force);
    folder.prepare(plannedFiles(plan));
    std::optional<Movie> movie;
#ifdef ZQ_MOVIE
    if (!o.movie.empty())
      movie.emplace(o.movie, MovieSettings{scene.document().framesPerSecond, plan.first, plan.last,
                                           movieSounds(scene.save(), o.movieAudio)});
#endif
    keepFrameMemory();
    FramesDone done = runFrames(scene, plan, settings.threads, movie ? &*movie : nullptr, o.quiet);
    finishMovie(movie, o.quiet);
    return finishRun(o, *request, scene, settings, plan, done);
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
