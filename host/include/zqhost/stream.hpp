// The SaveStream and LoadStream records the host hands to an instance's save and load.
#pragma once

#include <cstdint>
#include <vector>

#include "zq_stream.h"
#include "zqhost/saved_items.hpp"

namespace zq {

// Collects what an instance writes. The record is valid while the writer lives.
class StreamWriter {
 public:
  StreamWriter();
  StreamWriter(const StreamWriter &) = delete;
  StreamWriter &operator=(const StreamWriter &) = delete;

  const SaveStream *record() const { return &record_; }
  // Depth of sub-blocks still open (0 when every begin met its end).
  int openBlocks() const { return static_cast<int>(open_.size()); }
  // The items written; blocks left open are closed first.
  SavedItems take();

 private:
  static void writeInts(ZqStreamData data, const std::int32_t *values, std::int32_t count);
  static void writeFloats(ZqStreamData data, const float *values, std::int32_t count);
  static void writeText(ZqStreamData data, const char *text);
  static void beginBlock(ZqStreamData data, const BlockDescriptor *block, std::int32_t leaf);
  static void endBlock(ZqStreamData data);
  SavedItems &current();

  SaveStream record_{};
  SavedItems root_;
  std::vector<SavedBlock> open_;
};

// Reads saved items back. Reads never run past the current block; a truncated or corrupt
// stream gives short reads and 0 from findBlock, never a crash or a hang.
class StreamReader {
 public:
  explicit StreamReader(const SavedItems &items);
  StreamReader(const StreamReader &) = delete;
  StreamReader &operator=(const StreamReader &) = delete;

  const LoadStream *record() const { return &record_; }
  // Everything of the top level read or passed over.
  bool atEnd() const;
  // Number of read calls of any kind that found nothing to read.
  int shortReads() const { return shortReads_; }

 private:
  struct Cursor {
    const SavedItems *items;
    std::size_t item = 0;     // the item at the position
    std::size_t element = 0;  // the element within a run of integers or floats
  };
  template <class T>
  std::int32_t readRun(T *values, std::int32_t count);
  static std::int32_t readInts(ZqStreamData data, std::int32_t *values, std::int32_t count);
  static std::int32_t readFloats(ZqStreamData data, float *values, std::int32_t count);
  static std::int32_t readText(ZqStreamData data, char *buffer, std::int32_t size);
  static std::uint32_t findBlock(ZqStreamData data, const BlockDescriptor *list);
  static void endBlock(ZqStreamData data);

  LoadStream record_{};
  std::vector<Cursor> cursors_;
  int shortReads_ = 0;
};

}  // namespace zq
