// A count with its noun for messages and summaries: "1 frame", "2 frames", "0 frames".
#pragma once

#include <string>
#include <string_view>

namespace zq {

inline std::string counted(long long n, std::string_view noun, std::string_view plural = {}) {
  std::string out = std::to_string(n) + " ";
  if (n == 1)
    out += noun;
  else if (!plural.empty())
    out += plural;
  else
    out += std::string(noun) + "s";
  return out;
}

}  // namespace zq
