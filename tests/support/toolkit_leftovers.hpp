// What the toolkit holds after a module let go of everything: live blocks, open windows
// and recorded misuse, one line each. For the programs that link zqtools3.
#pragma once

#include <string>
#include <vector>

#include "zqtools3_inspect.h"

namespace zq::test {

inline std::vector<std::string> toolkitLeftovers() {
  std::vector<std::string> out;
  for (const auto &b : zqt::LiveBlocks())
    out.push_back("toolkit block of " + std::to_string(b.size) + " bytes (StdAlloc #" + std::to_string(b.serial) +
                  ") is still live");
  for (ZqWindowID w : zqt::LiveWindows()) out.push_back("window \"" + zqt::InspectWindow(w)->title + "\"");
  for (const auto &v : zqt::Violations()) out.push_back("toolkit: " + v.message);
  return out;
}

}  // namespace zq::test
