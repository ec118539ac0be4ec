// A LoadStream as another host might hand it over: it reads the same saved items as this
// host's StreamReader and fills the buffers the same way, but every read gives back a
// value the test chooses (another host's count, 0 for success, -1, whatever was left in a
// register), and its find-block may miss without passing over anything.
#pragma once

#include <cstdint>
#include <vector>

#include "zq_stream.h"
#include "zqhost/saved_items.hpp"

namespace zq::test {

// What a find-block that finds no listed block does.
enum class FindMiss {
  PassesOver,  // as this host: passes over the rest of the enclosing block
  StaysPut,    // enters only a listed block at the position; otherwise nothing moves
};

class ForeignLoadStream {
 public:
  ForeignLoadStream(const SavedItems &items, std::int32_t readResult, FindMiss miss);
  ForeignLoadStream(const ForeignLoadStream &) = delete;
  ForeignLoadStream &operator=(const ForeignLoadStream &) = delete;

  const LoadStream *record() const { return &record_; }
  // Find-block calls that entered no block.
  int misses() const { return misses_; }

 private:
  struct Cursor {
    const SavedItems *items;
    std::size_t item = 0;
    std::size_t element = 0;
  };
  template <class T>
  void readRun(T *values, std::int32_t count);
  static ForeignLoadStream &self(ZqStreamData data) { return *static_cast<ForeignLoadStream *>(data); }
  static std::int32_t readInts(ZqStreamData data, std::int32_t *values, std::int32_t count);
  static std::int32_t readFloats(ZqStreamData data, float *values, std::int32_t count);
  static std::int32_t readText(ZqStreamData data, char *buffer, std::int32_t size);
  static std::uint32_t findBlock(ZqStreamData data, const BlockDescriptor *list);
  static void endBlock(ZqStreamData data);

  LoadStream record_{};
  std::vector<Cursor> cursors_;
  std::int32_t readResult_;
  FindMiss miss_;
  int misses_ = 0;
};

}  // namespace zq::test
