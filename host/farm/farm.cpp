#include "farm.hpp"
#ifdef ZQ_MOVIE
#include "movie.hpp"
#include "zqhost/scene_read.hpp"
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "fingerprint.hpp"
#include "merge.hpp"
#include "plan.hpp"
#include "programs.hpp"
#include "slurm.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/module.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/output_folder.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"

namespace zq::farm {

namespace fs = std::filesystem;

namespace {

std::string span(FrameSpan s) {
  return s.first == s.last ? "frame " + std::to_string(s.first)
                           : "frames " + std::to_string(s.first) + " to " + std::to_string(s.last);
}

// Every node opens these by the same absolute path: each must be readable here as that.
void checkReadable(const fs::path &path, const std::string &what) {
  // Opening the file tests the permission to read it, not just that it exists. A failure comes
  // back as the text of fault().
  ReadOnlyFile file(path);
  if (!file.fault().empty())
    throw HostError(what + " " + path.string() + " cannot be read (" + file.fault() +
                    "); every node reads it by this absolute path, on a file system they share");
}

void checkFolder(const fs::path &path, const std::string &what) {
  DIR *d = ::opendir(path.c_str());
  if (!d)
    throw HostError(what + " " + path.string() + " cannot be read (" + std::strerror(errno) +
                    "); every node reads it by this absolute path, on a file system they share");
  ::closedir(d);
}

// Removes "." and ".." by text alone, without following links. The results are stored in the plan
// and later compared with paths made the same way, so both sides must go through here.
fs::path absolutePath(const fs::path &p) { return fs::absolute(p).lexically_normal(); }

// The tasks of the latest submission of each chunk, as "array_task".
std::map<int, std::string> latestTasks(const FarmPlan &plan) {
  // Submissions are walked from oldest to newest, so a later one overwrites an earlier: chunk 3
  // sent in job 100 and again in job 200 ends as 200_3. A submission of the merge alone has no
  // array job and is passed over.
  std::map<int, std::string> tasks;
  for (const auto &s : plan.submissions)
    if (!s.arrayJob.empty())
      for (int k : s.chunks) tasks[k] = s.arrayJob + "_" + std::to_string(k);
  return tasks;
}

// What a chunk run now would record, to tell a finished chunk that is still that from one
// of an edited scene or an older build.
struct RunNow {
  std::string sceneFingerprint;  // empty: not known, and no finished chunk is told out of date
  fs::path scene, zqhost, plugins;
  std::map<fs::path, std::string> ids;  // the build id of each file of a build, read once

  // Why `record` is not what running its chunk now would write, or empty.
  std::string staleness(const ChunkRecord &record) {
    if (sceneFingerprint.empty()) return {};
    if (record.summary.scene != scene) return "it ran another scene, " + record.summary.scene.string();
    if (record.sceneFingerprint != sceneFingerprint)
      return "the scene file or a file it reads has changed since it ran";
    return buildChange(record.build, zqhost, plugins, ids);
  }
};

struct ChunkState {
  JobState state = JobState::Unknown;
  std::string detail;
  // False when no submission in the plan names the chunk. status then prints "not submitted",
  // unless stale gives a reason to call it out of date.
  bool submitted = true;
  std::string stale;  // why a finished chunk is out of date, or why it is of another version of zqhost
};

// Each chunk's state: its folder says done (or running, while a run holds it); otherwise
// the scheduler says what became of its latest task. A finished chunk that is out of date
// is told by the scheduler's state of its latest task while that is pending or running,
// as out of date after.
std::vector<ChunkState> chunkStates(const FarmPlan &plan, const fs::path &dir, RunNow &now,
                                    std::vector<std::string> &problems) {
  const auto tasks = latestTasks(plan);
  std::set<std::string> jobs;
  for (const auto &s : plan.submissions) jobs.insert(s.arrayJob);
  std::map<std::string, JobState> states;
  // The scheduler is asked at most once, about all the jobs together, and not at all when no chunk
  // needs its answer.
  bool asked = false;
  std::vector<ChunkState> out;
  for (std::size_t k = 0; k < plan.chunks.size(); ++k) {
    ChunkRecord record;
    const std::string fault = chunkFault(dir / kChunksFolder / std::to_string(k), record);
    // A record is compared with the present scene and build only when the folder has no fault.
    std::string stale = fault.empty() ? now.staleness(record) : "";
    if (fault.empty() && stale.empty()) {
      out.push_back({JobState::Done, "", true, ""});
      continue;
    }
    // This test and the one for another version match the opening words of chunkFault's message,
    // so a change of wording there must be made here too.
    if (fault.starts_with("is being written")) {
      out.push_back({JobState::Running, "a zqhost run is writing it", true, ""});
      continue;
    }
    // Treated as out of date rather than failed, so that the chunk is run again and the reason is
    // shown.
    if (fault.starts_with("is of another version")) stale = "it was written by another version of zqhost";
    const auto task = tasks.find(static_cast<int>(k));
    if (task == tasks.end()) {
      out.push_back({JobState::Unknown, "", false, stale});
      continue;
    }
    if (!asked) {
      states = jobStates({jobs.begin(), jobs.end()}, problems);
      asked = true;
    }
    // A task's own state; an array that has left the queue has ended every task.
    JobState s = JobState::Unknown;
    // For task 200_3 the map is searched for 200_3 and then for 200. The array's own entry counts
    // only when it is Ended, since its other states do not tell how this one task stands.
    if (const auto found = states.find(task->second); found != states.end()) {
      s = found->second;
    } else if (const auto array = states.find(task->second.substr(0, task->second.find('_')));
               array != states.end() && array->second == JobState::Ended) {
      s = JobState::Ended;
    }
    const std::string job = "job " + task->second;
    // A stale chunk whose task is still pending or running goes on to the switch, so that
    // submitFarm sees it as active and does not submit it a second time.
    if (!stale.empty() && s != JobState::Pending && s != JobState::Running) {
      out.push_back({JobState::Unknown, "", true, stale});
      continue;
    }
    switch (s) {
      case JobState::Pending:
      case JobState::Running: out.push_back({s, job, true, ""}); break;
      // A chunk that gets here has a fault, because finished and stale ones were settled above. A
      // task that is over without leaving a usable chunk has therefore failed, even if the
      // scheduler calls it done.
      case JobState::Done:
      case JobState::Ended:
      case JobState::Failed: out.push_back({JobState::Failed, job + "; the chunk " + fault, true, ""}); break;
      case JobState::Unknown: out.push_back({JobState::Unknown, job + ": the scheduler cannot say", true, ""}); break;
    }
  }
  return out;
}

// Whether `dir` holds joined outputs: its manifest's every file, no run writing.
bool holdsMerge(const fs::path &dir) {
  std::ifstream manifest(dir / OutputFolder::kManifest);
  if (!manifest) return false;
  std::error_code ec;
  int files = 0;
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (!fs::is_regular_file(fs::symlink_status(dir / line, ec))) return false;
    ++files;
  }
  return files > 0 && !fs::exists(dir / OutputFolder::kLock, ec);
}

// Whether `dir` holds the joined outputs of the chunks there now: its manifest's every
// file, no run writing, and the merge's record naming the chunks as they are.
bool merged(const fs::path &dir) { return holdsMerge(dir) && mergeStaleness(dir).empty(); }

// What the folder tells of the merge (`allDone`: every chunk is done).
std::string mergeByFolder(const fs::path &dir, bool allDone) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir / OutputFolder::kLock, ec))) {
    return beingWritten(dir)
               ? "running (a zqhost merge is writing " + dir.string() + ")"
               : "stopped before it ended (zqhost merge " + shellWord(dir.string()) + " joins the chunks again)";
  }
  if (!holdsMerge(dir)) return "not submitted";
  if (const std::string why = mergeStaleness(dir); !why.empty())
    return "out of date (" + why + "; zqhost merge " + shellWord(dir.string()) + " joins the chunks again)";
  return allDone ? "done" : "not submitted";
}

int status(const FarmOptions &o) {
  const fs::path dir = o.statusDir;
  const auto plan = readPlan(dir);
  if (!plan) {
    std::fprintf(stderr,
                 "zqhost farm status: %s holds no farm plan (%s/%s); expected the folder given to zqhost farm --out\n",
                 dir.string().c_str(), kFarmFolder, kPlanFile);
    return 1;
  }
  std::vector<std::string> problems;
  RunNow now{"", plan->scene, plan->zqhost, plan->plugins, {}};
  try {
    now.sceneFingerprint = sceneFingerprint(readSceneFile(plan->scene));
  } catch (const HostError &e) {
    problems.push_back(std::string("cannot tell whether the done chunks are up to date: ") + e.what());
  }
  const auto states = chunkStates(*plan, dir, now, problems);
  int done = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    const auto &s = states[k];
    if (s.state == JobState::Done) ++done;
    std::string line = "chunk " + std::to_string(k) + ": " + span(plan->chunks[k]) + ": " +
                       (!s.stale.empty() && s.state == JobState::Unknown ? "out of date"
                        : s.submitted                                    ? stateName(s.state)
                                                                         : "not submitted");
    if (!s.detail.empty()) line += " (" + s.detail + ")";
    if (!s.stale.empty() && s.state == JobState::Unknown) line += " (" + s.stale + "; zqhost farm runs it again)";
    std::printf("%s\n", line.c_str());
  }
  // The latest merge job says how the merge went; the folder, where none was submitted.
  std::string mergeState = mergeByFolder(dir, done == static_cast<int>(states.size()));
  if (!plan->submissions.empty() && !plan->submissions.back().mergeJob.empty()) {
    const std::string job = plan->submissions.back().mergeJob;
    const auto found = jobStates({job}, problems);
    const auto it = found.find(job);
    JobState s = it == found.end() ? JobState::Unknown : it->second;
    // A merge that ended is told by the folder when that holds the chunks' merge, done or
    // since out of date; as failed otherwise.
    if (s == JobState::Ended && mergeState.starts_with("out of date"))
      mergeState += " (job " + job + ")";
    else {
      if (s == JobState::Ended) s = mergeState == "done" ? JobState::Done : JobState::Failed;
      mergeState = std::string(stateName(s)) + " (job " + job + ")";
    }
  }
  std::printf("merge: %s\n%d of %zu chunks done\n", mergeState.c_str(), done, states.size());
  for (const auto &p : problems) std::fprintf(stderr, "zqhost farm status: %s\n", p.c_str());
  return 0;
}

// Held while one zqhost farm reads DIR's plan and chunks, writes the plan and submits, so
// that two at once neither submit the same chunks twice nor overwrite each other's plan.
// Made only in a new or empty folder or one with a farm plan. The lock file stays when it
// is released: removed, a second farm could lock a new file while a third holds the old.
class SubmitLock {
 public:
  explicit SubmitLock(const fs::path &dir) {
    std::error_code ec;
    const fs::path farmFolder = dir / kFarmFolder, file = farmFolder / "submit.lock";
    if (!fs::exists(fs::symlink_status(farmFolder / kPlanFile, ec)) && fs::exists(dir, ec))
      for (const auto &entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename() != kFarmFolder)
          throw HostError("--out " + dir.string() +
                          " holds files and no farm plan; choose an empty folder or a new one");
    fs::create_directories(farmFolder, ec);
    if (ec)
      throw HostError("--out " + dir.string() + ": cannot make the folder " + farmFolder.string() + " (" +
                      ec.message() + ")");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0)
      throw HostError("--out " + dir.string() + ": cannot open the lock file " + file.string() + " (" +
                      std::strerror(errno) + ")");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd_);
      if (error == EWOULDBLOCK)
        throw HostError(
            "--out " + dir.string() +
            ": another zqhost farm is submitting into this folder now; wait for it to end, then run zqhost farm again");
      throw HostError("--out " + dir.string() + ": cannot lock " + file.string() + " (" + std::strerror(error) + ")");
    }
  }
  ~SubmitLock() { ::close(fd_); }
  SubmitLock(const SubmitLock &) = delete;
  SubmitLock &operator=(const SubmitLock &) = delete;

 private:
  int fd_ = -1;
};

// The merge's sbatch line for a person to paste after the array's: the array's id is the
// shell variable `array` that the first line sets.
std::string mergeLineAfterArray(std::vector<std::string> argv) {
  std::string line;
  for (const auto &a : argv) {
    // This word is replaced whole and bypasses shellWord, whose quoting would keep the shell from
    // expanding the variable. The %%;* part cuts the value at its first semicolon, so 200;east
    // becomes 200.
    if (a.starts_with("--dependency=afterok:")) {
      line += " --dependency=afterok:\"${array%%;*}\"";
      continue;
    }
    line += (line.empty() ? "" : " ") + shellWord(a);
  }
  return line;
}

// What a farm run stands on, each checked: the scene and the files it names, the plug-in
// folder and this zqhost.
struct FarmInputs {
  fs::path scene;
  SceneDocument doc;
  std::string fingerprint;
  fs::path plugins;
  fs::path zqhost;
};

FarmInputs checkedInputs(const FarmOptions &o) {
  FarmInputs in;
  in.scene = absolutePath(o.scene);
  requireUtf8Path("the scene", in.scene);
  checkReadable(in.scene, "the scene");
  in.doc = readSceneFile(in.scene);
  for (const auto &file : namedFiles(in.doc)) checkReadable(file, "the scene's file");
  in.fingerprint = sceneFingerprint(in.doc);  // the glTF files' buffers read too
  in.plugins = absolutePath(o.plugins.empty() ? defaultPluginDir() : fs::path(o.plugins));
  requireUtf8Path("the plug-in folder", in.plugins);
  checkFolder(in.plugins, "the plug-in folder");
  std::error_code ec;
  in.zqhost = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw HostError("cannot tell where this zqhost is (/proc/self/exe: " + ec.message() + ")");
  checkReadable(in.zqhost, "the zqhost program");
  for (const auto &f : loadedBuild(in.plugins)) requireUtf8Path(kindName(f.kind), f.file);
  requireUtf8Path("--partition", o.partition);
  return in;
}

// The plan for these inputs, with the submissions of the plan the folder holds already
// (which must be of the same sequence).
FarmPlan planFor(const FarmOptions &o, const FarmInputs &in, const FrameSpan &frames, const fs::path &dir) {
  FarmPlan plan{in.scene,      in.plugins, in.zqhost, frames, splitRange(frames, o.chunks), o.partition, o.requeue,
                o.cpusPerTask, {},         {},        {}};
  if (!o.movie.empty()) plan.movie = fs::absolute(o.movie).lexically_normal().string();
  plan.movieAudio = o.movieAudio;
  if (const auto old = readPlan(dir)) {
    if (old->scene != plan.scene || old->frames != plan.frames || old->chunks != plan.chunks)
      throw HostError("--out " + dir.string() + " holds the chunks of another sequence (" + old->scene.string() + ", " +
                      span(old->frames) + " in " + std::to_string(old->chunks.size()) +
                      " chunks); choose another --out, or give the same scene and --chunks");
    plan.submissions = old->submissions;
  }
  return plan;
}

// The chunks to run (again), with why each out-of-date one runs again. Throws HostError
// while a chunk is still pending or running.
struct ToRun {
  std::vector<int> missing;
  std::vector<std::string> redone;
};

ToRun chunksToRun(const FarmPlan &plan, const fs::path &dir, RunNow &now) {
  ToRun out;
  std::vector<std::string> active, problems;
  const auto states = chunkStates(plan, dir, now, problems);
  for (std::size_t k = 0; k < states.size(); ++k) {
    if (states[k].state == JobState::Pending || states[k].state == JobState::Running) {
      active.push_back(std::to_string(k) + " (" + states[k].detail + ")");
    } else if (states[k].state != JobState::Done) {
      out.missing.push_back(static_cast<int>(k));
      if (!states[k].stale.empty())
        out.redone.push_back("chunk " + std::to_string(k) + " (" + span(plan.chunks[k]) +
                             ") is out of date: " + states[k].stale + "; it runs again");
    }
  }
  if (!active.empty()) {
    std::string list;
    for (const auto &a : active) list += (list.empty() ? "" : ", ") + a;
    throw HostError("--out " + dir.string() + ": chunks " + list +
                    " are still pending or running; wait for them (zqhost farm status), or cancel them with scancel, "
                    "then run zqhost farm again");
  }
  return out;
}

// The output folders, the batch scripts and the plan, written.
void writeFarmFiles(const fs::path &dir, const FarmPlan &plan) {
  std::error_code ec;
  for (const auto &sub : {dir / kFarmFolder / "logs", dir / kChunksFolder}) {
    fs::create_directories(sub, ec);
    if (ec)
      throw HostError("--out " + dir.string() + ": cannot make the folder " + sub.string() + " (" + ec.message() + ")");
  }
  writeFileAtomically(chunkScriptFile(dir), chunkScript(plan, dir));
  writeFileAtomically(mergeScriptFile(dir), mergeScript(plan, dir));
  writePlan(dir, plan);
}

// A dry run: standard output is the commands alone, to paste or pipe into sh.
void printCommands(const FarmPlan &plan, const fs::path &dir, const std::vector<std::string> &array) {
  std::fprintf(stderr, "zqhost farm: wrote %s and %s; these commands submit them:\n",
               chunkScriptFile(dir).string().c_str(), mergeScriptFile(dir).string().c_str());
  if (!array.empty()) {
    std::printf("array=$(%s)\n", commandLine(array).c_str());
    std::printf("%s\n", mergeLineAfterArray(mergeCommand(plan, dir, "ARRAY")).c_str());
  } else {
    std::printf("%s\n", commandLine(mergeCommand(plan, dir, "")).c_str());
  }
}

// The job array (when chunks are missing) and the merge after it, each noted in the plan
// as soon as it is submitted.
void submitJobs(FarmPlan &plan, const fs::path &dir, const std::vector<int> &missing,
                const std::vector<std::string> &array) {
  Submission submission{"", missing, ""};
  if (!array.empty()) {
    submission.arrayJob = submit(array);
    plan.submissions.push_back(submission);
    writePlan(dir, plan);
    std::printf("zqhost farm: chunks %s (%s in %zu chunks) submitted as job array %s\n", arrayList(missing).c_str(),
                span(plan.frames).c_str(), plan.chunks.size(), submission.arrayJob.c_str());
  }
  submission.mergeJob = submit(mergeCommand(plan, dir, submission.arrayJob));
  if (array.empty())
    plan.submissions.push_back(submission);
  else
    plan.submissions.back().mergeJob = submission.mergeJob;
  writePlan(dir, plan);
  std::printf("zqhost farm: the merge into %s submitted as job %s%s\n", dir.string().c_str(),
              submission.mergeJob.c_str(),
              array.empty() ? "" : (", after every task of job array " + submission.arrayJob).c_str());
  std::printf("zqhost farm: zqhost farm status %s tells how far it is\n", shellWord(dir.string()).c_str());
}

int submitFarm(const FarmOptions &o) {
  if (o.chunks < 1) {
    std::fprintf(stderr, "zqhost farm: --chunks N is required: the number of chunks to split the frames into\n");
    return 2;
  }
  if (o.scene.empty()) {
    std::fprintf(stderr, "zqhost farm: expected a scene file\n");
    return 2;
  }
  const FarmInputs in = checkedInputs(o);
  const FrameSpan frames{in.doc.firstFrame, in.doc.lastFrame};
  const std::int64_t count = std::int64_t{frames.last} - frames.first + 1;
  if (o.chunks > count) {
    std::fprintf(stderr, "zqhost farm: --chunks %d: the scene has %lld frames; expected at most that many chunks\n",
                 o.chunks, static_cast<long long>(count));
    return 2;
  }
  const fs::path dir = absolutePath(o.out);
  if (dir.string().find('\\') != std::string::npos)
    throw HostError("--out " + dir.string() +
                    ": expected a path without a backslash (sbatch reads one in a log's name as an escape)");

  SubmitLock lock(dir);
  FarmPlan plan = planFor(o, in, frames, dir);
  RunNow now{in.fingerprint, in.scene, in.zqhost, in.plugins, {}};
  const ToRun toRun = chunksToRun(plan, dir, now);
  if (toRun.missing.empty() && merged(dir)) {
    std::printf("zqhost farm: every chunk of %s is done and joined; nothing to submit\n", dir.string().c_str());
    return 0;
  }
  // A dry run's standard output is its commands alone.
  for (const auto &line : toRun.redone) std::fprintf(o.dryRun ? stderr : stdout, "zqhost farm: %s\n", line.c_str());
  writeFarmFiles(dir, plan);
  const auto array = toRun.missing.empty() ? std::vector<std::string>{} : arrayCommand(plan, dir, toRun.missing);
  if (o.dryRun) {
    printCommands(plan, dir, array);
    return 0;
  }
  submitJobs(plan, dir, toRun.missing, array);
  return 0;
}

}  // namespace

int farm(const FarmOptions &o) {
  const char *command = o.status && o.status->parsed() ? "zqhost farm status" : "zqhost farm";
  if (o.movie.empty() && !o.movieAudio.empty()) {
    std::fprintf(stderr, "zqhost farm: --movie-audio chooses the sound of a movie: give --movie FILE.mp4 too\n");
    return 2;
  }
#ifndef ZQ_MOVIE
  if (!o.movie.empty()) {
    std::fprintf(stderr, "zqhost farm: --movie: this zqhost was built without movies (ZQ_MOVIE off)\n");
    return 2;
  }
#endif
  try {
    if (o.status && o.status->parsed()) return status(o);
    return submitFarm(o);
  } catch (const HostError &e) {
    std::fprintf(stderr, "%s: %s\n", command, e.what());
    return 1;
  } catch (const fs::filesystem_error &e) {
    std::fprintf(stderr, "%s: %s\n", command, e.what());
    return 1;
  }
}

namespace {

// The merged frames as the movie one run would have made of them: the range, the rate and
// the sound of the chunks' scene.
void mergeMovie(const MergeOptions &o) {
#ifdef ZQ_MOVIE
  const auto chunks = checkedChunks(o.dir);
  const RunSummary &first = chunks.front().record.summary;
  if (!chunks.front().record.kinds.frames)
    throw HostError(o.dir +
                    ": the chunks rendered no frames (run with --write frames and without --no-render) to "
                    "make the movie of");
  MovieSettings settings{first.framesPerSecond, first.first, chunks.back().record.summary.last,
                         movieSounds(readSceneFile(first.scene), o.movieAudio)};
  movieOfFrames(fs::path(o.dir), o.movie, settings);
  std::fprintf(stderr, "zqhost merge: movie %s written\n", o.movie.c_str());
#else
  (void)o;
  throw HostError("--movie: this zqhost was built without movies (ZQ_MOVIE off)");
#endif
}

}  // namespace

int merge(const MergeOptions &o) {
  if (o.movie.empty() && !o.movieAudio.empty()) {
    std::fprintf(stderr, "zqhost merge: --movie-audio chooses the sound of a movie: give --movie FILE.mp4 too\n");
    return 2;
  }
  try {
    const std::string summary = mergeChunks(o.dir);
    if (!o.movie.empty()) mergeMovie(o);
    std::fputs(summary.c_str(), stdout);
    return 0;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost merge: %s\n", e.what());
    return 1;
  } catch (const fs::filesystem_error &e) {
    std::fprintf(stderr, "zqhost merge: %s\n", e.what());
    return 1;
  }
}

}  // namespace zq::farm
