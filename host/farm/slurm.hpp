// Slurm as zqhost farm uses it: the batch scripts of a plan, the sbatch command lines that
// submit them (a job array of the chunks, then the merge once every task has ended well),
// and the state of submitted jobs as squeue and sacct tell it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plan.hpp"

namespace zq::farm {

// DIR/farm/chunk.sbatch: task K of the array runs chunk K; DIR/farm/merge.sbatch.
std::string chunkScript(const FarmPlan &plan, const std::filesystem::path &dir);
std::string mergeScript(const FarmPlan &plan, const std::filesystem::path &dir);
std::filesystem::path chunkScriptFile(const std::filesystem::path &dir);
std::filesystem::path mergeScriptFile(const std::filesystem::path &dir);

// The sbatch arguments that submit `chunks` of the plan as one job array.
std::vector<std::string> arrayCommand(const FarmPlan &plan, const std::filesystem::path &dir,
                                      const std::vector<int> &chunks);
// The sbatch arguments that submit the merge, after `arrayJob` when it is not empty.
std::vector<std::string> mergeCommand(const FarmPlan &plan, const std::filesystem::path &dir,
                                      const std::string &arrayJob);

// "0-3", "1,4-6": chunk numbers as sbatch's --array takes them.
std::string arrayList(const std::vector<int> &chunks);

// Submits with sbatch --parsable and gives the job id; throws HostError with sbatch's own
// message when it fails.
std::string submit(const std::vector<std::string> &sbatch);

// What a job or an array task is doing, as a person reads it.
// Ended: it has left the queue, and neither squeue nor sacct says how.
enum class JobState { Unknown, Pending, Running, Done, Failed, Ended };
const char *stateName(JobState state);

// The state of each task of each job (keys "123_4" for array tasks, "124" for jobs), from
// squeue while the scheduler still lists the job and from sacct after (a job that has left
// the queue with no account of it is Ended, under its own id); what the scheduler cannot be
// asked about is left out. `problems` collects what the scheduler answered when it could not say.
std::map<std::string, JobState> jobStates(const std::vector<std::string> &jobs, std::vector<std::string> &problems);

}  // namespace zq::farm
