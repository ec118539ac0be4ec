// What `zqhost run --chunk` leaves beside its outputs for `zqhost merge`: the range it ran,
// the exact channel values and timings of every frame, which outputs it wrote, and the
// scene and build it ran with. It is written last, so a chunk folder without it is one
// whose run has not finished.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fingerprint.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/outputs.hpp"

namespace zq {
class SceneRun;
}

namespace zq::farm {

constexpr const char *kChunkRecordFile = "zqhost-chunk.json";

struct ChunkRecord {
  RunSummary summary;                    // the run's summary facts, every frame's timing included
  std::vector<std::string> objectFiles;  // each object's output name
  OutputKinds kinds;
  std::vector<ChannelSeries> channels;         // every frame's value, exact
  std::string sceneFingerprint;                // of the scene file and the files it names
  Build build;                                 // zqhost, its libraries and the plug-ins it loaded
  std::map<std::string, std::string> digests;  // of each output file, by its name in files()
  std::string recordDigest;                    // of the record file's bytes as read (not written in it)

  // The files the run wrote, relative to its folder, in the order it wrote them.
  std::vector<std::string> files() const;
};

// The record of a finished run of `scene` (whose modules are loaded from `pluginDir`).
ChunkRecord recordOf(const SceneRun &scene, const std::filesystem::path &pluginDir, RunSummary summary,
                     std::vector<std::string> objectFiles, OutputKinds kinds, std::vector<ChannelSeries> channels);

// Writes kChunkRecordFile into `folder`, whole or not at all, with a digest of every output
// the record lists (read back from `folder`) and a digest of the record itself.
void writeChunkRecord(const std::filesystem::path &folder, const ChunkRecord &record);

// A record that an older or newer zqhost wrote, which this one does not read.
class RecordFormatError : public HostError {
 public:
  using HostError::HostError;
};

// A record whose bytes are not those its run wrote (a value edited in it by hand).
class RecordEditedError : public HostError {
 public:
  using HostError::HostError;
};

// Reads a record; throws HostError (RecordFormatError for another format, RecordEditedError
// for one changed since it was written) naming the file and what is wrong with it.
ChunkRecord readChunkRecord(const std::filesystem::path &file);

// Throws HostError when `path`, that of `what` ("the scene"), is not UTF-8: the farm's plan
// and the chunk records are JSON, which holds only UTF-8 text, and a path garbled there
// would name another file.
void requireUtf8Path(const std::string &what, const std::filesystem::path &path);

// Before `zqhost run --chunk` runs a frame: the paths its record will hold (the scene, the
// plug-in folder, zqhost and its libraries) are UTF-8.
void checkRecordable(const std::filesystem::path &scene, const std::filesystem::path &pluginDir);

}  // namespace zq::farm
