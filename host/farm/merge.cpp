/*
 * Joins the finished chunks of a frame range into one set of outputs, and tells later whether that
 * set still matches them. checkedChunks() reads every chunk's record, sorts the chunks by frame
 * and throws at the first fault, so mergeChunks() changes nothing in the folder until all of them
 * have passed. Files in subfolders are then linked from the chunks, while the channel files and
 * the summary are made anew from the records. The merge record is removed before the outputs are
 * placed and written after them; mergeStaleness() compares it with the chunk records found on
 * disk.
 */
#include "merge.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "fingerprint.hpp"
#include "plan.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/output_folder.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"

namespace zq::farm {

namespace fs = std::filesystem;

namespace {

std::string span(std::int32_t first, std::int32_t last) {
  return first == last ? "frame " + std::to_string(first)
                       : "frames " + std::to_string(first) + " to " + std::to_string(last);
}
std::string span(const RunSummary &s) { return span(s.first, s.last); }
std::string inNoChunk(std::int32_t first, std::int32_t last) {
  return span(first, last) + (first == last ? " is" : " are") + " in no chunk";
}

// The first file of the build `build` that the build `other` does not have as it is, as
// "name=id".
std::string firstDifference(const Build &build, const Build &other) {
  // Files are compared whole, by kind, path and id. The search goes one way only, so mismatch()
  // calls it in both directions: if one build merely has a plug-in more, one call names it and the
  // other gives "nothing else".
  for (const auto &f : build)
    if (std::find(other.begin(), other.end(), f) == other.end()) return f.file.filename().string() + "=" + f.id;
  return "nothing else";
}

// What makes `b` unfit to join `a`, or empty.
std::string mismatch(const Chunk &a, const Chunk &b) {
  // The tests run from the broadest cause to the narrowest, and only the first difference is told.
  // All of them are plain equalities, so checkedChunks() need only hold each chunk against the
  // first one.
  const ChunkRecord &x = a.record, &y = b.record;
  const std::string them = "chunks/" + b.name, us = "chunks/" + a.name;
  if (x.build != y.build)
    return them + " was written by another build of zqhost or its plug-ins than " + us + " (" +
           firstDifference(y.build, x.build) + " where " + us + " has " + firstDifference(x.build, y.build) +
           "); run it again with this build";
  if (x.summary.scene != y.summary.scene)
    return them + " is of another scene: " + y.summary.scene.string() + ", where " + us + " is of " +
           x.summary.scene.string();
  if (x.sceneFingerprint != y.sceneFingerprint)
    return them + " ran " + y.summary.scene.string() + " as it was at another time than " + us +
           ": the scene file or a file it names has changed between them; run both again";
  // Only the names are compared, since the values belong to different frames. Their order counts
  // too: mergeChunks() appends channel i of every chunk to series i.
  std::vector<std::string> xs, ys;
  for (const auto &c : x.channels) xs.push_back(c.name);
  for (const auto &c : y.channels) ys.push_back(c.name);
  const auto &xk = x.kinds, &yk = y.kinds;
  if (xs != ys || x.objectFiles != y.objectFiles || xk.frames != yk.frames || xk.objects != yk.objects ||
      xk.channels != yk.channels || xk.summary != yk.summary ||
      x.summary.framesPerSecond != y.summary.framesPerSecond || x.summary.instances != y.summary.instances)
    return them + " was run with other outputs than " + us + " (--write or --no-render); run it again as " + us +
           " was";
  return {};
}

// Puts `from` at `to` as the same file (a hard link: nothing copied, and the chunk stays
// whole); where the file system has no links, a copy written whole.
void placeFile(const fs::path &from, const fs::path &to) {
  if (::link(from.c_str(), to.c_str()) == 0) return;
  // link() never replaces an existing name, so an output left by an earlier merge has to go first.
  // Unlinking takes away this name alone; a chunk file that shares its data stays as it is.
  if (errno == EEXIST) {
    ::unlink(to.c_str());
    if (::link(from.c_str(), to.c_str()) == 0) return;
  }
  // Saved at once, because later calls may overwrite errno. After a second attempt it holds that
  // attempt's error, not EEXIST.
  const int error = errno;
  // These errors mean that no link can be made here: another file system, one without hard links,
  // or a file that has as many links as it may. Any other error, such as a full disk, would not be
  // cured by copying and is thrown.
  if (error != EXDEV && error != EPERM && error != EMLINK && error != ENOTSUP && error != EOPNOTSUPP)
    throw HostError(to.string() + ": cannot be linked to " + from.string() + " (" + std::strerror(error) + ")");
  std::string bytes;
  if (const std::string fault = readRegularFile(from, std::uintmax_t{1} << 40, "an output", bytes); !fault.empty())
    throw HostError(from.string() + ": " + fault);
  writeFileAtomically(to, bytes);
}

// The chunks that `zqhost farm status` calls out of date are not joined: run now, a chunk
// would write something else.
void refuseOutOfDate(const FarmPlan &plan, const std::vector<Chunk> &chunks) {
  // The fingerprint is worked out once for all chunks, and `ids` is shared by the buildChange()
  // calls, so that a build file named by many chunks is looked up once.
  std::string fingerprint;
  try {
    fingerprint = sceneFingerprint(readSceneFile(plan.scene));
  } catch (const HostError &e) {
    throw HostError(std::string("cannot tell whether the chunks are up to date: ") + e.what());
  }
  std::map<fs::path, std::string> ids;
  for (const auto &chunk : chunks) {
    // The build is looked at only when the scene matches, so a chunk with both faults is reported
    // for its scene.
    std::string why = chunk.record.sceneFingerprint != fingerprint
                          ? "the scene file or a file it reads has changed since it ran"
                          : buildChange(chunk.record.build, plan.zqhost, plan.plugins, ids);
    if (!why.empty())
      throw HostError("chunks/" + chunk.name + " is out of date: " + why + "; zqhost farm runs it again");
  }
}

// Every output of the chunk is the file its run wrote: none cut short, swapped or edited.
void checkOutputs(const fs::path &folder, const Chunk &chunk) {
  for (const auto &f : chunk.record.files()) {
    // A file without a recorded digest is refused like one whose digest differs; the test against
    // end() must come before the iterator is used.
    const auto digest = chunk.record.digests.find(f);
    // Declared inside the loop, so that the contents of only one output are held in memory at a
    // time.
    std::string bytes;
    const std::string fault = readRegularFile(folder / f, std::uintmax_t{1} << 40, "an output", bytes);
    if (!fault.empty()) throw HostError("chunks/" + chunk.name + ": its " + f + ": " + fault);
    if (digest == chunk.record.digests.end() || digest->second != digestOf(bytes))
      throw HostError("chunks/" + chunk.name + ": its " + f +
                      " is not the file its run wrote (cut short, replaced or edited since); run the chunk again");
  }
}

// Beside the joined outputs: which chunks, by their records' digests, they were joined
// from, for status to tell a merge of chunks run again since.
void writeMergeRecord(const fs::path &dir, const std::vector<Chunk> &chunks) {
  nlohmann::json joined = nlohmann::json::object();
  // mergeStaleness() compares these values with digestOf() of each record file's bytes, so
  // recordDigest has to be made in the same way or every merge would look stale.
  for (const auto &c : chunks) joined[c.name] = c.record.recordDigest;
  std::error_code ec;
  fs::create_directories(dir / kFarmFolder, ec);
  writeFileAtomically(dir / kFarmFolder / kMergeRecordFile,
                      nlohmann::json{{"format", "zqhost merge 1"}, {"chunks", joined}}.dump(1) + "\n");
}

// The folder holds only what a merge leaves there: the farm's own folders, the previous
// merge's files (its manifest lists them) and the folders they go in, each a folder of its
// own, no link to another. A file of anything else is not the merge's to remove or keep
// beside its outputs.
void refuseForeignFiles(const fs::path &dir) {
  // Names are relative to `dir`, as in the manifest. Without a manifest no lines are read, and
  // only these four names count as the merge's own.
  std::set<std::string> own = {kChunksFolder, kFarmFolder, OutputFolder::kManifest, OutputFolder::kLock};
  std::ifstream manifest(dir / OutputFolder::kManifest);
  for (std::string line; std::getline(manifest, line);)
    if (!line.empty() && line[0] != '#') own.insert(line);
  std::error_code ec;
  std::vector<std::string> foreign;
  // Looks at one level only. The prefix gives entries of a subfolder the form the manifest uses,
  // such as "frames/" and the file name; temporary output files are passed over.
  auto look = [&](const fs::path &folder, const std::string &prefix) {
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
      const std::string name = prefix + entry.path().filename().string();
      if (!own.count(name) && !isOutputTemporary(entry.path().filename().string())) foreign.push_back(name);
    }
  };
  look(dir, "");
  for (const char *sub : {"frames", "objects"}) {
    // symlink_status() does not follow the link. Through a linked folder, placeFile() would unlink
    // and create files in some other place.
    const auto status = fs::symlink_status(dir / sub, ec);
    if (fs::is_symlink(status))
      throw HostError(dir.string() + ": " + sub + " is a symbolic link; the merge writes only into folders of its own");
    // The pass over `dir` lists this folder itself as foreign when the manifest names only the
    // files in it; what it holds is judged instead.
    std::erase(foreign, std::string(sub));
    if (fs::is_directory(status)) look(dir / sub, std::string(sub) + "/");
  }
  if (foreign.empty()) return;
  std::sort(foreign.begin(), foreign.end());
  std::string list;
  // At most five names are spelled out: with 7 foreign files the message gives 5 and ends in "and
  // 2 more".
  for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) list += (i ? ", " : "") + foreign[i];
  if (foreign.size() > 5) list += " and " + std::to_string(foreign.size() - 5) + " more";
  throw HostError(dir.string() + " holds files that no merge wrote: " + list + "; move them away, then merge again");
}

}  // namespace

bool beingWritten(const fs::path &folder) {
  // The file is opened without O_CREAT, so asking leaves no lock file behind. If it cannot be
  // opened, the answer is that no one is writing.
  const int fd = ::open((folder / OutputFolder::kLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while another open of the file holds an exclusive one, so two
  // callers asking at once do not take each other for writers. errno is read here, before close()
  // can change it, and close() gives up the lock if it was granted.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string chunkFault(const fs::path &folder, ChunkRecord &record) {
  std::error_code ec;
  // symlink_status() makes a link to a folder fail here, even though checkedChunks() collects it
  // by name.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return "is not a folder";
  // Must come before the search for the record: a chunk still running has none yet and would
  // otherwise be called half-written.
  if (beingWritten(folder)) return "is being written by a zqhost run now; wait for it to end";
  const fs::path file = folder / kChunkRecordFile;
  if (!fs::exists(fs::symlink_status(file, ec)))
    return std::string("is half-written: it has no ") + kChunkRecordFile +
           ", which zqhost run --chunk writes when every frame is done; run the chunk again";
  // The two narrower errors are caught ahead of HostError so that each gets its own wording; below
  // it they would be lost in the general case if they derive from it.
  try {
    record = readChunkRecord(file);
  } catch (const RecordFormatError &e) {
    return std::string("is of another version of zqhost: ") + e.what() + "; run the chunk again";
  } catch (const RecordEditedError &e) {
    return std::string("has been changed since its run: ") + e.what() + "; run the chunk again";
  } catch (const HostError &e) {
    return std::string("is half-written: ") + e.what();
  }
  // Only the presence of each output is checked here, which is cheap. checkOutputs() compares the
  // contents later.
  for (const auto &f : record.files())
    if (!fs::is_regular_file(fs::symlink_status(folder / f, ec)))
      return "is half-written: its " + f + " is missing; run the chunk again";
  return {};
}

// Chunks in frame order that neither overlap nor leave a frame out between them.
void refuseGapsAndOverlaps(const std::vector<Chunk> &chunks) {
  // Needs the chunks sorted by first frame, as only neighbours are compared. Chunks of frames 1 to
  // 10 and 8 to 20 overlap in frames 8 to 10; 1 to 10 and 13 to 20 leave out frames 11 to 12.
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const RunSummary &a = chunks[i - 1].record.summary, &b = chunks[i].record.summary;
    const std::string an = "chunks/" + chunks[i - 1].name, bn = "chunks/" + chunks[i].name;
    if (b.first <= a.last)
      throw HostError(an + " (" + span(a) + ") and " + bn + " (" + span(b) + ") overlap: both have " +
                      span(b.first, std::min(a.last, b.last)));
    if (b.first > a.last + 1)
      throw HostError(inNoChunk(a.last + 1, b.first - 1) + ": " + an + " ends at frame " + std::to_string(a.last) +
                      " and " + bn + " starts at frame " + std::to_string(b.first));
  }
}

// Chunks that cover the plan's frames exactly, none out of date.
void refuseOutsidePlan(const FarmPlan &plan, const std::vector<Chunk> &chunks) {
  // Expects at least one chunk and that refuseGapsAndOverlaps() has passed. The first and last
  // chunk then bound one unbroken range, and comparing its two ends with the plan is enough.
  const Chunk &front = chunks.front();
  const RunSummary &first = front.record.summary, &last = chunks.back().record.summary;
  if (first.first > plan.frames.first)
    throw HostError(inNoChunk(plan.frames.first, first.first - 1) + ": the first, chunks/" + front.name +
                    ", starts at frame " + std::to_string(first.first));
  if (last.last < plan.frames.last)
    throw HostError(inNoChunk(last.last + 1, plan.frames.last) + ": the last, chunks/" + chunks.back().name +
                    ", ends at frame " + std::to_string(last.last));
  if (first.first < plan.frames.first || last.last > plan.frames.last)
    throw HostError("the chunks have " + span(first.first, last.last) + ", more than the farm plan's " +
                    span(plan.frames.first, plan.frames.last));
  // Left until the frames are known to fit, since it reads the scene's files and looks up the
  // build's.
  refuseOutOfDate(plan, chunks);
}

std::vector<Chunk> checkedChunks(const fs::path &dir) {
  const fs::path chunksDir = dir / kChunksFolder;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(chunksDir, ec)))
    throw HostError(dir.string() + ": no chunks folder " + chunksDir.string() +
                    "; expected the chunks that zqhost farm runs there");
  // Without a plan the chunks are checked against each other only, and whatever range they cover
  // together is accepted.
  const auto plan = readPlan(dir);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(chunksDir, ec))
    if (entry.is_directory(ec)) names.push_back(entry.path().filename().string());
  // A plan's chunk k lives in the folder named k. Looking for each one here lets the message name
  // the missing frames, even where several neighbouring chunks are gone.
  if (plan)
    for (std::size_t k = 0; k < plan->chunks.size(); ++k)
      if (std::find(names.begin(), names.end(), std::to_string(k)) == names.end())
        throw HostError(inNoChunk(plan->chunks[k].first, plan->chunks[k].last) + ": chunks/" + std::to_string(k) +
                        " does not exist; zqhost farm runs it again");
  if (names.empty()) throw HostError(chunksDir.string() + ": no chunks in it");
  // Directory order is unspecified; sorting makes the first fault reported the same on each call.
  // This order is textual, with "10" before "2", so the chunks are sorted again by frame once
  // their records are read.
  std::sort(names.begin(), names.end());

  std::vector<Chunk> chunks;
  for (const auto &name : names) {
    Chunk c{name, {}};
    if (const std::string fault = chunkFault(chunksDir / name, c.record); !fault.empty())
      throw HostError("chunks/" + name + " " + fault);
    chunks.push_back(std::move(c));
  }
  std::sort(chunks.begin(), chunks.end(), [](const Chunk &a, const Chunk &b) {
    return a.record.summary.first < b.record.summary.first ||
           (a.record.summary.first == b.record.summary.first && a.record.summary.last < b.record.summary.last);
  });
  for (std::size_t i = 1; i < chunks.size(); ++i)
    if (std::string why = mismatch(chunks[0], chunks[i]); !why.empty()) throw HostError(why);
  const Chunk &front = chunks.front();
  // The front chunk speaks for all, because mismatch() has already shown that they share one
  // scene.
  if (plan && front.record.summary.scene != plan->scene)
    throw HostError("chunks/" + front.name + " is of another scene: " + front.record.summary.scene.string() +
                    ", where the farm plan in " + (dir / kFarmFolder / kPlanFile).string() + " is of " +
                    plan->scene.string());
  refuseGapsAndOverlaps(chunks);
  if (plan) refuseOutsidePlan(*plan, chunks);
  // The costliest check, reading every output in full, comes after all those that need less.
  for (const auto &chunk : chunks) checkOutputs(chunksDir / chunk.name, chunk);
  return chunks;
}

std::string mergeChunks(const fs::path &dir) {
  if (beingWritten(dir))
    throw HostError(dir.string() + ": another zqhost merge is writing into this folder now; wait for it to end");
  const std::vector<Chunk> chunks = checkedChunks(dir);
  // The first chunk's record serves as the pattern for what all chunks share. The chunks are
  // sorted and without gaps, so the joined range runs from its first frame to the last frame of
  // the last chunk.
  const ChunkRecord &model = chunks.front().record;
  RunSummary summary = model.summary;
  summary.last = chunks.back().record.summary.last;
  summary.out = dir;
  summary.stopped.clear();
  summary.times.clear();
  std::vector<std::int32_t> frames;
  std::vector<ChannelSeries> series;
  for (const auto &c : model.channels) series.push_back({c.name, {}});
  for (const auto &chunk : chunks) {
    const RunSummary &s = chunk.record.summary;
    // Keeps the lowest and highest thread counts among the chunks. Chunks run on 4 and 8 threads
    // give threads 4 and mostThreads 8; if all ran on 8, the two are equal and mostThreads is set
    // to 0 below.
    summary.threads = std::min(summary.threads, s.threads);
    summary.mostThreads = std::max({summary.mostThreads, s.threads, model.summary.threads});
    summary.times.insert(summary.times.end(), s.times.begin(), s.times.end());
    // Frame numbers and channel values are appended in the same chunk order, so that entry n of
    // each series belongs to entry n of `frames`.
    for (const auto &t : s.times) frames.push_back(t.frame);
    for (std::size_t i = 0; i < series.size(); ++i)
      series[i].values.insert(series[i].values.end(), chunk.record.channels[i].values.begin(),
                              chunk.record.channels[i].values.end());
  }
  if (summary.mostThreads == summary.threads) summary.mostThreads = 0;

  const std::vector<std::string> outputs = runOutputFiles(summary.first, summary.last, model.objectFiles, model.kinds);
  // Runs before the output folder is opened and prepared, so a refusal leaves the earlier outputs
  // as they were.
  refuseForeignFiles(dir);
  OutputFolder folder(dir, /*force=*/true);
  // Until the outputs are whole, no record says which chunks they are.
  std::error_code ec;
  fs::remove(dir / kFarmFolder / kMergeRecordFile, ec);
  folder.prepare(outputs);
  // Only files in a subfolder are placed. Top-level ones such as channels.csv bear the same name
  // in every chunk and would replace one another, so they are written below from the joined data.
  for (const auto &chunk : chunks)
    for (const auto &file : chunk.record.files())
      if (fs::path(file).has_parent_path()) placeFile(dir / kChunksFolder / chunk.name / file, dir / file);
  if (model.kinds.channels) {
    writeFileAtomically(dir / "channels.csv", channelCsv(frames, series));
    writeFileAtomically(dir / "channels.svg", channelSvg(frames, series));
  }
  // Made even when no summary file is wanted, as the caller gets the text back.
  const std::string text = summaryText(summary);
  if (model.kinds.summary) writeFileAtomically(dir / "summary.txt", text);
  // Has to stay last: a merge that stops earlier leaves no record, and mergeStaleness() then
  // reports that it names no chunks.
  writeMergeRecord(dir, chunks);
  return text;
}

std::string mergeStaleness(const fs::path &dir) {
  std::string bytes;
  // Any fault in reading counts, a missing record included.
  if (!readRegularFile(dir / kFarmFolder / kMergeRecordFile, std::uintmax_t{1} << 24, "a merge record", bytes).empty())
    return "it names no chunks it joined";
  std::map<std::string, std::string> joined;
  try {
    joined = nlohmann::json::parse(bytes).at("chunks").get<std::map<std::string, std::string>>();
  } catch (const nlohmann::json::exception &) {
    return std::string("its record ") + kFarmFolder + "/" + kMergeRecordFile + " cannot be read";
  }
  // A chunk folder whose record cannot be read is left out, so if it was joined it is reported as
  // gone.
  std::map<std::string, std::string> now;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir / kChunksFolder, ec)) {
    std::string record;
    if (entry.is_directory(ec) &&
        readRegularFile(entry.path() / kChunkRecordFile, std::uintmax_t{1} << 32, "a chunk record", record).empty())
      now[entry.path().filename().string()] = digestOf(record);
  }
  // A chunk that was not part of the merge is also reported as changed. count() is asked first
  // because at() throws for an unknown name.
  for (const auto &[name, digest] : now)
    if (!joined.count(name) || joined.at(name) != digest) return "chunks/" + name + " has changed since the merge";
  for (const auto &[name, digest] : joined)
    if (!now.count(name)) return "chunks/" + name + " has gone since the merge";
  return {};
}

}  // namespace zq::farm
