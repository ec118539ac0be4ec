/*
 * Turns a flat byte string into a tree of saved items and back. Decoding accepts whatever bytes it
 * gets: a cursor that can't pass the end feeds a loop over tags, and a stack of open blocks
 * decides where each finished item goes. Encoding walks the tree recursively and writes the same
 * tags, so the two directions must change together.
 */
#include "item_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zq::fuzz {
namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  // Reads as 0 once the input is spent, so a missing count or length gives an empty run or text.
  std::uint8_t byte() { return empty() ? 0 : *p_++; }
  // Four bytes, or false when fewer are left (they are consumed all the same).
  bool word(std::uint32_t &out) {
    if (left() < 4) {
      // Dropping the one to three bytes left keeps them from being read as tags afterwards.
      p_ = end_;
      return false;
    }
    out = std::uint32_t(p_[0]) | std::uint32_t(p_[1]) << 8 | std::uint32_t(p_[2]) << 16 | std::uint32_t(p_[3]) << 24;
    p_ += 4;
    return true;
  }
  std::string text(std::size_t n) {
    n = std::min(n, left());
    std::string s(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const std::uint8_t *p_;
  const std::uint8_t *end_;
};

template <class T>
std::vector<T> run(Bytes &in) {
  const std::size_t n = in.byte();
  std::vector<T> values;
  std::uint32_t w = 0;
  // The size test comes first, so a complete run doesn't consume the word after it.
  while (values.size() < n && in.word(w)) {
    T v;
    // Copies the bit pattern, not the number, so T must be four bytes wide.
    std::memcpy(&v, &w, sizeof v);
    values.push_back(v);
  }
  return values;
}

void putWord(std::string &out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(w >> (8 * i)));
}

void putText(std::string &out, const std::string &s) {
  const std::size_t n = std::min<std::size_t>(s.size(), 255);
  out.push_back(static_cast<char>(n));
  out.append(s, 0, n);
}

template <class T>
void putRun(std::string &out, char tag, const std::vector<T> &values) {
  const std::size_t n = std::min<std::size_t>(values.size(), 255);
  out.push_back(tag);
  out.push_back(static_cast<char>(n));
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t w;
    std::memcpy(&w, &values[i], sizeof w);
    putWord(out, w);
  }
}

}  // namespace

SavedItems decodeItems(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  SavedItems root;
  std::vector<SavedBlock> open;
  auto current = [&]() -> SavedItems & { return open.empty() ? root : open.back().items; };
  auto close = [&] {
    // Moved out and popped before current() is asked, so that the block lands in its parent, or in
    // the root, and not in itself.
    SavedBlock b = std::move(open.back());
    open.pop_back();
    current().push_back(SavedItem{std::move(b)});
  };
  while (!in.empty()) {
    switch (in.byte() % 5) {
      case 0: current().push_back(SavedItem{run<std::int32_t>(in)}); break;
      case 1: current().push_back(SavedItem{run<float>(in)}); break;
      case 2: current().push_back(SavedItem{in.text(in.byte())}); break;
      case 3: {
        SavedBlock b;
        const std::string id = in.text(4);
        // "MFRM" becomes 0x4D46524D; unsigned char keeps bytes above 127 from being sign-extended
        // over the earlier ones.
        for (unsigned char c : id) b.id = b.id << 8 | c;
        b.token = in.text(in.byte());
        open.push_back(std::move(b));
        break;
      }
      default:
        if (!open.empty()) close();
        break;
    }
  }
  while (!open.empty()) close();
  return root;
}

std::string encodeItems(const SavedItems &items) {
  std::string out;
  for (const SavedItem &item : items) {
    if (auto *ints = std::get_if<std::vector<std::int32_t>>(&item.value)) {
      putRun(out, 0, *ints);
    } else if (auto *floats = std::get_if<std::vector<float>>(&item.value)) {
      putRun(out, 1, *floats);
    } else if (auto *text = std::get_if<std::string>(&item.value)) {
      out.push_back(2);
      putText(out, *text);
    } else if (auto *block = std::get_if<SavedBlock>(&item.value)) {
      out.push_back(3);
      // Highest byte first, unlike putWord, to match how decodeItems shifts the identifier in.
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(block->id >> shift));
      putText(out, block->token);
      out += encodeItems(block->items);
      out.push_back(4);
    }
  }
  return out;
}

}  // namespace zq::fuzz
