// What `zqhost run --chunk` leaves beside its outputs for `zqhost merge`: the range it ran,
// the exact channel values and timings of every frame, which outputs it wrote, and the
// scene and build it ran with. It is written last, so a chunk folder without it is one
// whose run has not finished.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
  std::vector<ChannelSeries> channels;   // every frame's value, exact
  std::string sceneFingerprint;          // of the scene file and the files it names
  std::string build;                     // of zqhost and the plug-ins it loaded

  // The files the run wrote, relative to its folder, in the order it wrote them.
  std::vector<std::string> files() const;
};

// The record of a finished run of `scene` (whose modules are loaded from `pluginDir`).
ChunkRecord recordOf(const SceneRun &scene, const std::filesystem::path &pluginDir, RunSummary summary,
                     std::vector<std::string> objectFiles, OutputKinds kinds, std::vector<ChannelSeries> channels);

// Writes kChunkRecordFile into `folder`, whole or not at all.
void writeChunkRecord(const std::filesystem::path &folder, const ChunkRecord &record);

// Reads a record; throws HostError naming the file and what is wrong with it.
ChunkRecord readChunkRecord(const std::filesystem::path &file);

}  // namespace zq::farm
