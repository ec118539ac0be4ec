// The subcommands of zqhost. Each gives the process's exit code: 0 done, 1 a scene or a
// module failed to load or run (with its message on standard error), 2 bad usage.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lipsync_request.hpp"
#include "zqhost/mesh_data.hpp"

namespace zq::cli {

// --gltf-max-elements, for the commands that read a scene's meshes.
void addGltfLimit(CLI::App &command, std::size_t &limit);

struct RunOptions {
  std::string scene;   // empty: the demo
  std::string frames;  // "A-B" or "A"
  std::string out = "zqhost-out";
  std::string plugins;
  int threads = 0;  // 0: every core
  bool noRender = false;
  std::string write = "frames,objects,channels,summary";
  bool force = false;      // write into a folder that holds files of no run
  bool quiet = false;      // print only errors
  bool json = false;       // the summary as JSON on standard output
  bool chunk = false;      // also write the record zqhost merge joins chunks by
  std::string movie;       // an MP4 of the rendered frames, or empty
  std::string movieAudio;  // ITEM[/CHANNEL or /GROUP/ENVELOPE]: the SoundRig whose sound the movie carries
  std::size_t gltfMaxElements = kGltfElementLimit;
};

void addRun(CLI::App &app, RunOptions &options);
int run(const RunOptions &options);

struct ExportOptions {
  std::string scene;
  std::string out;     // FILE.glb or FILE.gltf
  std::string frames;  // "A-B" or "A"
  bool noBake = false;
  std::string plugins;
  std::size_t gltfMaxElements = kGltfElementLimit;
};

void addExport(CLI::App &app, ExportOptions &options);
int exportScene(const ExportOptions &options);

using LipsyncOptions = lipsync::LipsyncRequest;

void addLipsync(CLI::App &app, LipsyncOptions &options);
int lipsync(const LipsyncOptions &options);

struct SaveOptions {
  std::string scene;
  std::string out;
  std::string plugins;
  std::size_t gltfMaxElements = kGltfElementLimit;
};

void addSave(CLI::App &app, SaveOptions &options);
int save(const SaveOptions &options);

struct ValidateOptions {
  std::vector<std::string> modules;
  std::string include, exclude;  // patterns of rule ids
  bool json = false;
  bool inProcess = false;
  bool list = false;
  std::uint64_t seed = 1;
  double timeLimit = 30.0;  // seconds per check
};

void addValidate(CLI::App &app, ValidateOptions &options);
int validate(const ValidateOptions &options);

struct PanelOptions {
  std::string scene;
  std::string item;                  // an item's name, or a plug-in's scene path
  std::string server;                // empty: the item's only plug-in
  std::vector<std::string> sets;     // LABEL=VALUE
  std::vector<std::string> presses;  // LABEL
  std::string png;
  std::string save;
  std::optional<std::int32_t> frame;
  std::string plugins;
  std::size_t gltfMaxElements = kGltfElementLimit;
  // To replay --set and --press in the order given.
  CLI::App *app = nullptr;
  CLI::Option *setOption = nullptr;
  CLI::Option *pressOption = nullptr;
};

void addPanel(CLI::App &app, PanelOptions &options);
int panel(const PanelOptions &options);

struct ListOptions {
  std::vector<std::string> modules;
  bool json = false;
};

void addList(CLI::App &app, ListOptions &options);
int list(const ListOptions &options);

struct InfoOptions {
  std::string scene;
  std::string plugins;
  bool json = false;
};

void addInfo(CLI::App &app, InfoOptions &options);
int info(const InfoOptions &options);

struct ServeOptions {
  std::string scene;  // empty: the demo
  int port = 0;
  std::string plugins;
  std::string listen = "127.0.0.1";
  double requestTimeout = 10;
  double idleTimeout = 5;
  int connectionsPerClient = 128;
};

void addServe(CLI::App &app, ServeOptions &options);
int serve(const ServeOptions &options);

// The demo scene built with this command, or empty when it was built without one.
std::filesystem::path demoScene();
std::filesystem::path pluginDir(const std::string &given);

// Shows progress on standard error, with the share done and an estimate of the time
// left: a bar on a terminal, plain lines otherwise; nothing when quiet.
class Progress {
 public:
  Progress(std::int64_t total, bool quiet);
  ~Progress();
  // `done` frames of the total are done, the last of them `frame`, `elapsed` seconds in.
  void step(std::int64_t done, std::int32_t frame, double elapsed);
  // Ends the bar's line.
  void finish();

 private:
  std::int64_t total_;
  bool quiet_;
  bool terminal_;
  std::int64_t lastLine_ = -1;
};

// "1.2 s", "3 min 5 s", "2 h 10 min": an estimate of a time, as short as it reads well.
std::string shortDuration(double seconds);

}  // namespace zq::cli
