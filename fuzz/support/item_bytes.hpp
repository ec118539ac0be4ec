// Saved items as fuzz bytes: a compact byte form of what an instance reads through its
// LoadStream, so that a fuzzer's mutations become integers, floats, texts and sub-blocks
// with any identifiers, nested to any depth and cut off anywhere.
//
// The form is a run of items, each starting with a tag byte (taken modulo 5):
//   0 integers   a count byte n, then n 32-bit integers, little-endian
//   1 floats     a count byte n, then n 32-bit floats, little-endian
//   2 text       a length byte n, then n bytes
//   3 begin      a four-byte identifier, first character first ("MFRM"), a length byte
//                n and n bytes of token: opens a sub-block
//   4 end        closes the innermost open sub-block (none open: ignored)
// Whatever the bytes run out in is kept as far as it goes (a run of 2 of 3 integers, a
// text cut short), and blocks still open at the end are closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zqhost/saved_items.hpp"

namespace zq::fuzz {

SavedItems decodeItems(const std::uint8_t *data, std::size_t size);

// The inverse, for seeds: runs longer than 255 elements and texts or tokens longer than
// 255 bytes are cut to 255.
std::string encodeItems(const SavedItems &items);

}  // namespace zq::fuzz
