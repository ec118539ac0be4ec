// A binary glTF file made in a test: the JSON chunk (padded with blanks to four bytes) and
// a BIN chunk whose length field can claim `binLengthExtra` bytes more than it holds.
#pragma once

#include <cstdint>
#include <string>

namespace zq::test {

inline std::string glbFile(std::string json, const std::string &bin, std::uint32_t binLengthExtra = 0) {
  auto le32 = [](std::uint64_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  json.resize((json.size() + 3) / 4 * 4, ' ');
  const std::uint64_t total = 12 + 8 + json.size() + 8 + bin.size();
  return "glTF" + le32(2) + le32(total) + le32(json.size()) + "JSON" + json + le32(bin.size() + binLengthExtra) +
         std::string("BIN\0", 4) + bin;
}

}  // namespace zq::test
