/*
 * Turns a farm plan into shell scripts and sbatch argument vectors, and Slurm's text output back
 * into job ids and states. The builders only return text, paths and arguments, so a caller has to
 * put each script at its path before handing the matching command to submit(). The id submit()
 * returns for the array goes into mergeCommand() as the dependency, so the array is submitted
 * first. Nothing is kept between calls; jobStates() asks the scheduler afresh each time.
 */
#include "slurm.hpp"

#include <sstream>

#include "programs.hpp"
#include "zqhost/errors.hpp"

namespace zq::farm {

namespace fs = std::filesystem;

namespace {

// sbatch reads %x in an --output name as a pattern; %% is a plain percent sign.
std::string outputPattern(const fs::path &dir, const std::string &name) {
  // Only the directory is escaped: `name` is appended as it stands because its own patterns, such
  // as %a for the array task, must still expand. A dir of /a%b with chunk-%a.log gives
  // /a%%b/farm/logs/chunk-%a.log.
  std::string escaped;
  for (char c : (dir / kFarmFolder / "logs").string()) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped + "/" + name;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// A state not in the table, such as TIMEOUT or CANCELLED, counts as Failed, so a new state that
// means waiting or running has to be added here.
JobState stateOf(const std::string &slurm) {
  static const std::map<std::string, JobState> states = {
      {"PENDING", JobState::Pending},      {"CONFIGURING", JobState::Pending}, {"REQUEUED", JobState::Pending},
      {"REQUEUE_HOLD", JobState::Pending}, {"REQUEUE_FED", JobState::Pending}, {"RESV_DEL_HOLD", JobState::Pending},
      {"SUSPENDED", JobState::Pending},    {"RUNNING", JobState::Running},     {"COMPLETING", JobState::Running},
      {"STAGE_OUT", JobState::Running},    {"RESIZING", JobState::Running},    {"SIGNALING", JobState::Running},
      {"COMPLETED", JobState::Done}};
  // sacct writes "CANCELLED by 0"
  const std::string word = slurm.substr(0, slurm.find(' '));
  const auto found = states.find(word);
  return found != states.end() ? found->second : JobState::Failed;
}

// Lines of "id|STATE" into `states`.
void readStates(const std::string &text, std::map<std::string, JobState> &states) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Lines without a bar, or with nothing on either side of it, are skipped. When an id comes
    // twice, the later line wins.
    const auto bar = line.find('|');
    if (bar == std::string::npos) continue;
    const std::string id = trimmed(line.substr(0, bar));
    std::string state = trimmed(line.substr(bar + 1));
    if (const auto next = state.find('|'); next != std::string::npos) state.resize(next);
    if (!id.empty() && !state.empty()) states[id] = stateOf(state);
  }
}

}  // namespace

fs::path chunkScriptFile(const fs::path &dir) { return dir / kFarmFolder / "chunk.sbatch"; }
fs::path mergeScriptFile(const fs::path &dir) { return dir / kFarmFolder / "merge.sbatch"; }

std::string chunkScript(const FarmPlan &plan, const fs::path &dir) {
  // No text of the user's goes into a comment, where a line break in it would start a command.
  std::string s =
      "#!/bin/sh\n# zqhost farm: task K of the job array runs chunk K of the sequence.\n"
      "case \"${SLURM_ARRAY_TASK_ID:-}\" in\n";
  // Every chunk of the plan gets a branch, even if only some are submitted, so a chunk keeps its
  // number and its output folder when it is submitted again.
  for (std::size_t k = 0; k < plan.chunks.size(); ++k) {
    const std::vector<std::string> run = {
        plan.zqhost.string(),
        "run",
        plan.scene.string(),
        "--frames",
        std::to_string(plan.chunks[k].first) + "-" + std::to_string(plan.chunks[k].last),
        "--out",
        (dir / kChunksFolder / std::to_string(k)).string(),
        "--plugins",
        plan.plugins.string(),
        "--threads",
        std::to_string(plan.cpusPerTask),
        "--chunk",
        "--quiet"};
    // With exec the task's exit status is that of the run itself, which the merge's afterok
    // dependency relies on.
    s += "  " + std::to_string(k) + ") exec " + commandLine(run) + " ;;\n";
  }
  // Reached for a number outside the plan, or when the script is run outside an array and the
  // variable is unset.
  s += "  *) echo \"zqhost farm: this sequence has no chunk ${SLURM_ARRAY_TASK_ID:-}\" >&2; exit 2 ;;\nesac\n";
  return s;
}

std::string mergeScript(const FarmPlan &plan, const fs::path &dir) {
  std::vector<std::string> merge = {plan.zqhost.string(), "merge", dir.string()};
  if (!plan.movie.empty()) merge.insert(merge.end(), {"--movie", plan.movie});
  if (!plan.movieAudio.empty()) merge.insert(merge.end(), {"--movie-audio", plan.movieAudio});
  return "#!/bin/sh\n# zqhost farm: joins the chunks once every one is done.\nexec " + commandLine(merge) + "\n";
}

// Joins only neighbours that rise by one: 1, 4, 5, 6 gives "1,4-6". The input is not sorted, so 2,
// 1 stays "2,1"; an empty list gives an empty text.
std::string arrayList(const std::vector<int> &chunks) {
  std::string list;
  for (std::size_t i = 0; i < chunks.size();) {
    std::size_t j = i;
    while (j + 1 < chunks.size() && chunks[j + 1] == chunks[j] + 1) ++j;
    list += (list.empty() ? "" : ",") + std::to_string(chunks[i]) + (j > i ? "-" + std::to_string(chunks[j]) : "");
    i = j + 1;
  }
  return list;
}

std::vector<std::string> arrayCommand(const FarmPlan &plan, const fs::path &dir, const std::vector<int> &chunks) {
  std::vector<std::string> argv = {"sbatch",
                                   "--parsable",
                                   "--job-name=zqhost-chunks",
                                   "--array=" + arrayList(chunks),
                                   "--chdir=" + dir.string(),
                                   "--output=" + outputPattern(dir, "chunk-%a.log"),
                                   "--open-mode=append",
                                   plan.requeue ? "--requeue" : "--no-requeue",
                                   "--cpus-per-task=" + std::to_string(plan.cpusPerTask)};
  if (!plan.partition.empty()) argv.push_back("--partition=" + plan.partition);
  // The script goes last, since sbatch passes whatever follows it to the script as arguments.
  argv.push_back(chunkScriptFile(dir).string());
  return argv;
}

std::vector<std::string> mergeCommand(const FarmPlan &plan, const fs::path &dir, const std::string &arrayJob) {
  std::vector<std::string> argv = {"sbatch",
                                   "--parsable",
                                   "--job-name=zqhost-merge",
                                   "--chdir=" + dir.string(),
                                   "--output=" + outputPattern(dir, "merge.log"),
                                   "--open-mode=append"};
  // Without an array job there is nothing to wait for, and the merge may start at once. With one,
  // afterok holds it until every task has exited with zero.
  if (!arrayJob.empty()) {
    argv.push_back("--dependency=afterok:" + arrayJob);
    argv.push_back("--kill-on-invalid-dep=yes");  // a failed chunk cancels the merge instead of holding it forever
  }
  if (!plan.partition.empty()) argv.push_back("--partition=" + plan.partition);
  argv.push_back(mergeScriptFile(dir).string());
  return argv;
}

std::string submit(const std::vector<std::string> &sbatch) {
  const ProgramResult r = runProgram(sbatch);
  if (!r.started) throw HostError("sbatch: " + r.why + "; is Slurm's client installed on this machine?");
  // The line end must go, as the id is later built into other commands' arguments.
  const std::string out = trimmed(r.out);
  // Success without output is also an error, because there would be no id to follow.
  if (r.exit != 0 || out.empty())
    throw HostError("sbatch failed (exit " + std::to_string(r.exit) + "): " + trimmed(r.err.empty() ? r.out : r.err));
  return out.substr(0, out.find(';'));  // "id;cluster" on a federation
}

const char *stateName(JobState state) {
  switch (state) {
    case JobState::Pending: return "pending";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Failed: return "failed";
    case JobState::Ended: return "ended";
    case JobState::Unknown: break;
  }
  return "unknown";
}

// Asks squeue first and sacct only when squeue gave no state. A job that neither can tell of adds
// a line to `problems` and does not stop the others.
std::map<std::string, JobState> jobStates(const std::vector<std::string> &jobs, std::vector<std::string> &problems) {
  std::map<std::string, JobState> states;
  // A job that has left the queue has ended; without accounting, how is not known.
  for (const auto &job : jobs) {
    if (job.empty()) continue;
    // One job at a time: squeue refuses the whole list when one of them is no longer known.
    const ProgramResult q =
        runProgram({"squeue", "--noheader", "--array", "--states=all", "--jobs=" + job, "--format=%i|%T"});
    std::map<std::string, JobState> found;
    if (q.started && q.exit == 0) readStates(q.out, found);
    if (found.empty()) {
      const ProgramResult a =
          runProgram({"sacct", "--noheader", "--allocations", "--parsable2", "--jobs=" + job, "--format=JobID,State"});
      if (a.started && a.exit == 0) readStates(a.out, found);
      // An empty answer from squeue or its "Invalid job id" error both show that the job is gone;
      // any other failure says nothing about the job, so it is reported instead.
      const bool left = q.started && (q.exit == 0 || q.err.find("Invalid job id") != std::string::npos);
      if (found.empty() && left) found[job] = JobState::Ended;
      if (found.empty()) {
        const std::string why = !q.started ? "squeue: " + q.why : "squeue: " + trimmed(q.err);
        const std::string accounting = !a.started ? "sacct: " + a.why : "sacct: " + trimmed(a.err);
        problems.push_back("job " + job + " is known to neither squeue nor sacct (" + why + "; " + accounting + ")");
      }
    }
    states.insert(found.begin(), found.end());
  }
  return states;
}

}  // namespace zq::farm
