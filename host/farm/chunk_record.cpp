/*
 * Writes and reads the JSON record of a chunk: which scene and build rendered which frames, with
 * what outputs, channel values and times. recordOf gathers the facts of a run, and
 * writeChunkRecord adds a digest of each output file and one of the record itself before writing
 * it. readChunkRecord checks the format, then the digest, then that frames, channels and times
 * agree. Paths must be UTF-8, which checkRecordable can test ahead of a run.
 */
#include "chunk_record.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "fingerprint.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/scene_run.hpp"
#include "zqhost/utf8.hpp"

namespace zq::farm {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char *kFormat = "zqhost chunk 3";
// A record holds a few numbers per frame and channel: far below this.
constexpr std::uintmax_t kLargestRecord = std::uintmax_t{1} << 32;
// A frame's picture or object file: far below this.
constexpr std::uintmax_t kLargestOutput = std::uintmax_t{1} << 34;

// Both directions use this table. A kind without a row here would be left out by buildJson, and
// its name refused by buildOf.
const std::pair<BuildFile::Kind, const char *> kKinds[] = {
    {BuildFile::Kind::Program, "program"}, {BuildFile::Kind::Library, "library"}, {BuildFile::Kind::Module, "module"}};

json buildJson(const Build &build) {
  json files = json::array();
  for (const auto &f : build)
    for (const auto &[kind, name] : kKinds)
      if (kind == f.kind) files.push_back({{"kind", name}, {"file", f.file.string()}, {"id", f.id}});
  return files;
}

// Missing or mistyped members throw JSON exceptions, which readChunkRecord turns into an error
// naming the file.
Build buildOf(const json &files, const fs::path &record) {
  Build build;
  for (const auto &f : files) {
    BuildFile b;
    const std::string kind = f.at("kind").get<std::string>();
    const auto found =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto &k) { return kind == k.second; });
    if (found == std::end(kKinds))
      throw HostError(record.string() + ": build: kind \"" + kind + "\"; expected program, library or module");
    b.kind = found->first;
    b.file = f.at("file").get<std::string>();
    b.id = f.at("id").get<std::string>();
    build.push_back(std::move(b));
  }
  return build;
}

// The record's text as its digest covers it: everything but the digest itself.
std::string recordText(const json &j) { return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n"; }

json kindsJson(const OutputKinds &k) {
  return {{"frames", k.frames}, {"objects", k.objects}, {"channels", k.channels}, {"summary", k.summary}};
}

}  // namespace

// The names are derived from the frame range, object files and kinds, so those must be set before
// this is called.
std::vector<std::string> ChunkRecord::files() const {
  return runOutputFiles(summary.first, summary.last, objectFiles, kinds);
}

// Takes the fingerprint and the loaded build as they are at the time of the call. The digests stay
// empty here: writeChunkRecord computes them for the file, and only readChunkRecord fills them in.
ChunkRecord recordOf(const SceneRun &scene, const fs::path &pluginDir, RunSummary summary,
                     std::vector<std::string> objectFiles, OutputKinds kinds, std::vector<ChannelSeries> channels) {
  ChunkRecord r;
  r.summary = std::move(summary);
  r.objectFiles = std::move(objectFiles);
  r.kinds = kinds;
  r.channels = std::move(channels);
  r.sceneFingerprint = sceneFingerprint(scene.document());
  r.build = loadedBuild(pluginDir);
  return r;
}

void writeChunkRecord(const fs::path &folder, const ChunkRecord &r) {
  const RunSummary &s = r.summary;
  // recordText would quietly replace bad bytes, and the stored path would then name a different
  // file, so such paths are refused first.
  requireUtf8Path("the scene", s.scene);
  for (const auto &f : r.build) requireUtf8Path(kindName(f.kind), f.file);
  json times = json::array();
  // Stored as a bare array of four; readChunkRecord takes the values by position, so the order
  // must match there.
  for (const auto &t : s.times) times.push_back({t.frame, t.total, t.host, t.modules});
  json channels = json::array();
  for (const auto &c : r.channels) channels.push_back({{"name", c.name}, {"values", c.values}});
  const json j = {{"format", kFormat},
                  {"scene", s.scene.string()},
                  {"sceneFingerprint", r.sceneFingerprint},
                  {"build", buildJson(r.build)},
                  {"frames", {s.first, s.last}},
                  {"fps", s.framesPerSecond},
                  {"objects", r.objectFiles},
                  {"instances", s.instances},
                  {"threads", s.threads},
                  {"outputs", kindsJson(r.kinds)},
                  {"channels", channels},
                  {"times", times}};
  json digests = json::object();
  // The outputs must be complete before the record is written: one that is missing or unreadable
  // throws here, and no new record is put in place.
  for (const auto &f : r.files()) {
    std::string bytes;
    if (const std::string fault = readRegularFile(folder / f, kLargestOutput, "an output", bytes); !fault.empty())
      throw HostError((folder / f).string() + ": " + fault);
    digests[f] = digestOf(bytes);
  }
  json sealed = j;
  sealed["digests"] = digests;
  // Names come from the scene and may hold any byte: never fail on one that is not UTF-8.
  sealed["recordDigest"] = digestOf(recordText(sealed));
  writeFileAtomically(folder / kChunkRecordFile, recordText(sealed));
}

ChunkRecord readChunkRecord(const fs::path &file) {
  std::string bytes;
  if (const std::string fault = readRegularFile(file, kLargestRecord, "a chunk record", bytes); !fault.empty())
    throw HostError(file.string() + ": " + fault);
  try {
    const json j = json::parse(bytes);
    // The format comes before the digest, so that a record of another format is reported as such
    // and not as edited.
    if (j.at("format") != kFormat)
      throw RecordFormatError(file.string() + ": not a chunk record of this zqhost (format " + j.at("format").dump() +
                              ", expected \"" + kFormat + "\")");
    json unsealed = j;
    unsealed.erase("recordDigest");
    // The digest covers the parsed content printed anew, so a change of spacing alone passes while
    // a changed value does not. A record without the member counts as edited too.
    if (!j.contains("recordDigest") || j.at("recordDigest") != digestOf(recordText(unsealed)))
      throw RecordEditedError(file.string() + " is not as its run wrote it (its digest differs): it was edited since");
    ChunkRecord r;
    // Unlike the check above, this covers the file's bytes exactly as they stand, including the
    // digest member inside.
    r.recordDigest = digestOf(bytes);
    r.digests = j.at("digests").get<std::map<std::string, std::string>>();
    RunSummary &s = r.summary;
    s.scene = j.at("scene").get<std::string>();
    r.sceneFingerprint = j.at("sceneFingerprint").get<std::string>();
    r.build = buildOf(j.at("build"), file);
    s.first = j.at("frames").at(0).get<std::int32_t>();
    s.last = j.at("frames").at(1).get<std::int32_t>();
    if (s.last < s.first) throw HostError(file.string() + ": frames: the last frame is before the first");
    s.framesPerSecond = j.at("fps").get<double>();
    r.objectFiles = j.at("objects").get<std::vector<std::string>>();
    s.instances = j.at("instances").get<std::size_t>();
    s.threads = j.at("threads").get<int>();
    const json &k = j.at("outputs");
    r.kinds = {k.at("frames").get<bool>(), k.at("objects").get<bool>(), k.at("channels").get<bool>(),
               k.at("summary").get<bool>()};
    // Computed in 64 bits, because a range across most of the 32-bit numbers would overflow.
    // Frames 10 to 12 give 3; the test above makes it at least 1.
    const std::int64_t count = std::int64_t{s.last} - s.first + 1;
    for (const auto &c : j.at("channels")) {
      r.channels.push_back({c.at("name").get<std::string>(), c.at("values").get<std::vector<double>>()});
      if (static_cast<std::int64_t>(r.channels.back().values.size()) != count)
        throw HostError(file.string() + ": channel " + r.channels.back().name + " has " +
                        std::to_string(r.channels.back().values.size()) + " values for " + std::to_string(count) +
                        " frames");
    }
    for (const auto &t : j.at("times")) {
      s.times.push_back(
          {t.at(0).get<std::int32_t>(), t.at(1).get<double>(), t.at(2).get<double>(), t.at(3).get<double>()});
      // The entry is already in the list, hence the minus one: with first 10, the second entry
      // must be frame 11. Together with the count below, this leaves each frame timed exactly
      // once.
      if (s.times.back().frame != s.first + static_cast<std::int64_t>(s.times.size()) - 1)
        throw HostError(file.string() + ": times: frame " + std::to_string(s.times.back().frame) + " out of order");
    }
    if (static_cast<std::int64_t>(s.times.size()) != count)
      throw HostError(file.string() + ": times: " + std::to_string(s.times.size()) + " frames timed of " +
                      std::to_string(count));
    // These two counts are not stored in the record but follow from the lists just read.
    s.objects = r.objectFiles.size();
    s.channels = r.channels.size();
    return r;
  } catch (const json::exception &e) {
    throw HostError(file.string() + ": not a readable chunk record (" + e.what() + ")");
  }
}

void requireUtf8Path(const std::string &what, const fs::path &path) {
  if (!validUtf8(path.string()))
    throw HostError(
        what + " " + escapedBytes(path.string()) +
        " is not UTF-8 text, which the farm's plan and chunk records (JSON) must hold; give it a name in UTF-8");
}

// Makes the path checks of writeChunkRecord, and one for the plug-in folder, from the two paths
// alone. Called before a run, it reports a bad name before any output is made; writeChunkRecord
// would refuse it only afterwards.
void checkRecordable(const fs::path &scene, const fs::path &pluginDir) {
  requireUtf8Path("the scene", scene);
  requireUtf8Path("the plug-in folder", pluginDir);
  for (const auto &f : loadedBuild(pluginDir)) requireUtf8Path(kindName(f.kind), f.file);
}

}  // namespace zq::farm
