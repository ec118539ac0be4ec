// Joining the chunks of a sequence (DIR/chunks/K, each one `zqhost run --chunk` of a part of
// the range) into DIR, so that DIR holds what one `zqhost run` of the whole range writes:
// the frames and objects linked into place, channels.csv, channels.svg and the summary made
// from every frame. Every chunk is checked before anything is written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "chunk_record.hpp"

namespace zq::farm {

// In DIR/farm: the chunks the outputs were joined from, by their records' digests.
constexpr const char *kMergeRecordFile = "merge.json";

struct Chunk {
  std::string name;  // its folder's name under chunks/
  ChunkRecord record;
};

// The chunks of `dir`, checked: each finished, all of one scene and one build, run with the
// same outputs, together covering one range with no gap or overlap (the whole range a farm
// plan in `dir` asks for, where there is one). Sorted by their first frame. Throws HostError
// with the first fault found.
std::vector<Chunk> checkedChunks(const std::filesystem::path &dir);

// Checks the chunks, then writes the joined outputs into `dir` and gives the summary's text.
// `dir` is named in the summary as given.
std::string mergeChunks(const std::filesystem::path &dir);

// Why the joined outputs in `dir` are not those of the chunks there now (a chunk run
// again, or gone, since the merge), or empty when they are.
std::string mergeStaleness(const std::filesystem::path &dir);

// Whether a zqhost run or merge holds the folder's lock now. A lock file left by one that
// was killed is held by no one.
bool beingWritten(const std::filesystem::path &folder);

// Why the chunk folder `folder` is not a finished chunk, or empty when it is one; its record
// goes into `record`.
std::string chunkFault(const std::filesystem::path &folder, ChunkRecord &record);

}  // namespace zq::farm
