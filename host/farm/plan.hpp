// A sequence split for a cluster: the scene, the contiguous chunks of its frame range and
// each submission of them, kept in DIR/farm/plan.json so that `zqhost farm status` and a
// rerun of `zqhost farm` on DIR know what was asked for and what was submitted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zq::farm {

struct FrameSpan {
  std::int32_t first = 0, last = 0;
  bool operator==(const FrameSpan &) const = default;
};

// One sbatch of a job array (its tasks are chunk numbers) and of the merge after it.
struct Submission {
  std::string arrayJob;  // empty when no chunk was submitted, only the merge
  std::vector<int> chunks;
  std::string mergeJob;
};

struct FarmPlan {
  std::filesystem::path scene;    // absolute
  std::filesystem::path plugins;  // absolute
  std::filesystem::path zqhost;   // the program every task runs, absolute
  FrameSpan frames;
  std::vector<FrameSpan> chunks;
  std::string partition;  // empty: the cluster's default
  bool requeue = false;
  int cpusPerTask = 1;  // each chunk's task: the cores it asks for and the threads it runs
  std::vector<Submission> submissions;
  std::string movie;       // the movie the merge makes of the joined frames (absolute), or empty
  std::string movieAudio;  // the SoundRig whose sound it carries, as run --movie-audio takes it
};

constexpr const char *kFarmFolder = "farm";
constexpr const char *kPlanFile = "plan.json";
constexpr const char *kChunksFolder = "chunks";

// `frames` in `count` contiguous chunks, the first ones a frame longer where it does not
// divide evenly. `count` is at least 1 and at most the number of frames.
std::vector<FrameSpan> splitRange(FrameSpan frames, int count);

// The plan in `dir`, or nullopt when there is none; throws HostError when it cannot be read.
std::optional<FarmPlan> readPlan(const std::filesystem::path &dir);
void writePlan(const std::filesystem::path &dir, const FarmPlan &plan);

}  // namespace zq::farm
