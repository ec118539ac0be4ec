/*
 * Offers saved items to callers through records of plain function pointers, whose data argument
 * leads back to the writer or reader. The writer keeps a stack of open blocks and hangs each one
 * into its parent when it ends. The reader keeps a stack of cursors, one per entered block, and
 * moves only forward through each level. Reads that find nothing are counted rather than thrown.
 */
#include "zqhost/stream.hpp"

#include <algorithm>
#include <cstring>

namespace zq {

// ---- writing ---------------------------------------------------------------------------

StreamWriter::StreamWriter() {
  record_.mode = 0;
  // The callbacks cast this pointer back to the writer, so the record works only while this object
  // lives at this address.
  record_.data = this;
  record_.writeInts = &StreamWriter::writeInts;
  record_.writeFloats = &StreamWriter::writeFloats;
  record_.writeText = &StreamWriter::writeText;
  record_.beginBlock = &StreamWriter::beginBlock;
  record_.endBlock = &StreamWriter::endBlock;
}

SavedItems &StreamWriter::current() { return open_.empty() ? root_ : open_.back().items; }

SavedItems StreamWriter::take() {
  while (!open_.empty()) endBlock(this);
  return std::move(root_);
}

void StreamWriter::writeInts(ZqStreamData data, const std::int32_t *values, std::int32_t count) {
  if (!values || count <= 0) return;
  auto &w = *static_cast<StreamWriter *>(data);
  w.current().push_back({std::vector<std::int32_t>(values, values + count)});
}

void StreamWriter::writeFloats(ZqStreamData data, const float *values, std::int32_t count) {
  if (!values || count <= 0) return;
  auto &w = *static_cast<StreamWriter *>(data);
  w.current().push_back({std::vector<float>(values, values + count)});
}

void StreamWriter::writeText(ZqStreamData data, const char *text) {
  auto &w = *static_cast<StreamWriter *>(data);
  // A null text is still stored, as an empty one, so the reader meets an item in its place. Null
  // or empty runs of numbers, by contrast, leave no item.
  w.current().push_back({std::string(text ? text : "")});
}

void StreamWriter::beginBlock(ZqStreamData data, const BlockDescriptor *block, std::int32_t) {
  auto &w = *static_cast<StreamWriter *>(data);
  SavedBlock b;
  if (block) {
    b.id = block->id;
    b.token = block->token ? block->token : "";
  }
  // Pushed even for a null descriptor, so that the matching end closes this block and not the one
  // around it.
  w.open_.push_back(std::move(b));
}

void StreamWriter::endBlock(ZqStreamData data) {
  auto &w = *static_cast<StreamWriter *>(data);
  if (w.open_.empty()) return;  // an end without a begin closes nothing
  SavedBlock done = std::move(w.open_.back());
  // The block must leave the stack before current() is asked, or it would be appended to its own
  // items.
  w.open_.pop_back();
  w.current().push_back({std::move(done)});
}

// ---- reading ---------------------------------------------------------------------------

StreamReader::StreamReader(const SavedItems &items) {
  record_.mode = 0;
  record_.data = this;
  record_.readInts = &StreamReader::readInts;
  record_.readFloats = &StreamReader::readFloats;
  record_.readText = &StreamReader::readText;
  record_.findBlock = &StreamReader::findBlock;
  record_.endBlock = &StreamReader::endBlock;
  // Only the address is kept: the items must outlive the reader and stay unchanged while it reads.
  cursors_.push_back({&items});
}

bool StreamReader::atEnd() const {
  const Cursor &c = cursors_.front();
  return cursors_.size() == 1 && c.item >= c.items->size();
}

// Fills the buffer across neighbouring runs of the same type. With [1,2,3] and [4,5] saved, two
// reads of two give 1,2 and then 3,4, and a third gets only 5 and returns 1.
template <class T>
std::int32_t StreamReader::readRun(T *values, std::int32_t count) {
  Cursor &c = cursors_.back();
  std::int32_t done = 0;
  while (values && done < count && c.item < c.items->size()) {
    const auto *run = std::get_if<std::vector<T>>(&(*c.items)[c.item].value);
    if (!run) break;  // the next item is of another type: nothing more to read here
    while (done < count && c.element < run->size()) values[done++] = (*run)[c.element++];
    if (c.element >= run->size()) {
      ++c.item;
      c.element = 0;
    }
  }
  // Only a read that got nothing counts here; a partly filled one shows in its return value.
  if (done == 0) ++shortReads_;
  return done;
}

std::int32_t StreamReader::readInts(ZqStreamData data, std::int32_t *values, std::int32_t count) {
  return static_cast<StreamReader *>(data)->readRun(values, count);
}

std::int32_t StreamReader::readFloats(ZqStreamData data, float *values, std::int32_t count) {
  return static_cast<StreamReader *>(data)->readRun(values, count);
}

std::int32_t StreamReader::readText(ZqStreamData data, char *buffer, std::int32_t size) {
  auto &r = *static_cast<StreamReader *>(data);
  Cursor &c = r.cursors_.back();
  const std::string *text = c.item < c.items->size() ? std::get_if<std::string>(&(*c.items)[c.item].value) : nullptr;
  if (!text) {
    ++r.shortReads_;
    return -1;
  }
  // The text is used up even if the buffer is missing or too small. "hello" read into four bytes
  // gives "hel" and 3, and the rest cannot be read later. An empty text returns 0, a missing one
  // -1.
  ++c.item;
  c.element = 0;
  if (!buffer || size <= 0) return 0;
  std::size_t n = std::min<std::size_t>(text->size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

// Searches forward from the current item for a block whose id is in the list, which ends at id 0.
// Items passed over are not revisited, and a failed search leaves this level at its end.
std::uint32_t StreamReader::findBlock(ZqStreamData data, const BlockDescriptor *list) {
  auto &r = *static_cast<StreamReader *>(data);
  Cursor &c = r.cursors_.back();
  c.element = 0;
  for (; c.item < c.items->size(); ++c.item) {
    const auto *block = std::get_if<SavedBlock>(&(*c.items)[c.item].value);
    if (!block || !list) continue;
    for (const BlockDescriptor *d = list; d->id != 0; ++d) {
      if (d->id != block->id) continue;
      ++c.item;  // the enclosing level resumes after this block
      // This may reallocate cursors_ and leave c dangling, so c must not be used after it.
      r.cursors_.push_back({&block->items});
      return block->id;
    }
  }
  ++r.shortReads_;
  return 0;
}

void StreamReader::endBlock(ZqStreamData data) {
  auto &r = *static_cast<StreamReader *>(data);
  // The root cursor stays, so cursors_.back() is always valid. Leaving a block drops whatever in
  // it was not read.
  if (r.cursors_.size() > 1) r.cursors_.pop_back();
}

}  // namespace zq
