// `zqhost farm`, `zqhost farm status` and `zqhost merge`: a scene's frame range run on a
// Slurm cluster in contiguous chunks, followed, and joined into what one run writes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace zq::farm {

struct FarmOptions {
  std::string scene;
  int chunks = 0;
  std::string out = "zqhost-farm";
  std::string engine = "slurm";
  std::string partition;
  std::string plugins;  // empty: the default plug-in folder
  bool dryRun = false;
  bool requeue = false;
  int cpusPerTask = 1;
  std::string movie;       // the merge also makes the joined frames this movie
  std::string movieAudio;  // the SoundRig whose sound the movie carries
  std::string statusDir;   // zqhost farm status DIR
  CLI::App *status = nullptr;
};

struct MergeOptions {
  std::string dir;
  std::string movie;       // also the merged frames as a movie, or empty
  std::string movieAudio;  // the SoundRig whose sound the movie carries, as run --movie-audio takes it
};

void addFarm(CLI::App &app, FarmOptions &options);
int farm(const FarmOptions &options);
void addMerge(CLI::App &app, MergeOptions &options);
int merge(const MergeOptions &options);

}  // namespace zq::farm
