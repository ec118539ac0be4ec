/*
 * Replays saved items through the callbacks of a LoadStream record, so that loading code can be
 * run against return values the test picks. Each callback recovers the object from its data
 * pointer and works on the last entry of cursors_, a stack with one position per open block.
 * findBlock pushes a level and endBlock pops it. The items are pointed to, not copied, so they
 * must outlive the stream.
 */
#include "foreign_load_stream.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

namespace zq::test {

ForeignLoadStream::ForeignLoadStream(const SavedItems &items, std::int32_t readResult, FindMiss miss)
    : readResult_(readResult), miss_(miss) {
  record_.data = this;
  record_.readInts = &ForeignLoadStream::readInts;
  record_.readFloats = &ForeignLoadStream::readFloats;
  record_.readText = &ForeignLoadStream::readText;
  record_.findBlock = &ForeignLoadStream::findBlock;
  record_.endBlock = &ForeignLoadStream::endBlock;
  cursors_.push_back({&items});
}

// Reads across neighbouring items of the same type: with {1, 2} and then {3}, a count of 3 takes
// both. An item of another type ends the read and leaves the remaining values untouched.
template <class T>
void ForeignLoadStream::readRun(T *values, std::int32_t count) {
  Cursor &c = cursors_.back();
  std::int32_t done = 0;
  while (values && done < count && c.item < c.items->size()) {
    const auto *run = std::get_if<std::vector<T>>(&(*c.items)[c.item].value);
    if (!run) break;
    while (done < count && c.element < run->size()) values[done++] = (*run)[c.element++];
    if (c.element >= run->size()) {
      ++c.item;
      c.element = 0;
    }
  }
}

std::int32_t ForeignLoadStream::readInts(ZqStreamData data, std::int32_t *values, std::int32_t count) {
  self(data).readRun(values, count);
  return self(data).readResult_;
}

std::int32_t ForeignLoadStream::readFloats(ZqStreamData data, float *values, std::int32_t count) {
  self(data).readRun(values, count);
  return self(data).readResult_;
}

std::int32_t ForeignLoadStream::readText(ZqStreamData data, char *buffer, std::int32_t size) {
  ForeignLoadStream &s = self(data);
  Cursor &c = s.cursors_.back();
  const auto *text = c.item < c.items->size() ? std::get_if<std::string>(&(*c.items)[c.item].value) : nullptr;
  if (text) {
    ++c.item;
    c.element = 0;
    if (buffer && size > 0) {
      // One byte is kept for the terminator: a size of 4 turns "hello" into "hel", and the rest is
      // dropped because the item is already passed.
      const std::size_t n = std::min<std::size_t>(text->size(), static_cast<std::size_t>(size) - 1);
      std::memcpy(buffer, text->data(), n);
      buffer[n] = '\0';
    }
  }
  return s.readResult_;
}

std::uint32_t ForeignLoadStream::findBlock(ZqStreamData data, const BlockDescriptor *list) {
  ForeignLoadStream &s = self(data);
  Cursor &c = s.cursors_.back();
  c.element = 0;
  for (std::size_t at = c.item; at < c.items->size(); ++at) {
    const auto *block = std::get_if<SavedBlock>(&(*c.items)[at].value);
    bool listed = false;
    for (const BlockDescriptor *d = list; block && d && d->id != 0; ++d) listed = listed || d->id == block->id;
    if (listed) {
      c.item = at + 1;  // the enclosing level resumes after this block
      // The push may reallocate cursors_ and leave c dangling, so c is updated before it.
      s.cursors_.push_back({&block->items});
      return block->id;
    }
    if (s.miss_ == FindMiss::StaysPut) break;
  }
  if (s.miss_ == FindMiss::PassesOver) c.item = c.items->size();
  ++s.misses_;
  return 0;
}

void ForeignLoadStream::endBlock(ZqStreamData data) {
  ForeignLoadStream &s = self(data);
  // The outermost level stays, since the reads rely on cursors_.back().
  if (s.cursors_.size() > 1) s.cursors_.pop_back();
}

}  // namespace zq::test
