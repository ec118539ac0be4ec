// Loading the real built modules in tests, as the host does.
#pragma once

#include <filesystem>
#include <string>

#include "zqhost/host.hpp"
#include "zqhost/module.hpp"

namespace zq::test {

// build/<preset>/plugins/<name>.so
inline std::filesystem::path pluginPath(const std::string &name) {
  return std::filesystem::path(ZQ_TEST_PLUGIN_DIR) / (name + ".so");
}

// A fresh scratch folder under the build tree, emptied on creation, of the running test
// case alone (its name and process are part of the folder name).
std::filesystem::path scratchDir(const std::string &name);

}  // namespace zq::test
