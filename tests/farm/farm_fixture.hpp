// What the farm tests share: a short version of the demo scene, zqhost on the command line,
// and the comparison of a joined folder with the folder of one run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace zq::test {

// Runs the built zqhost with `args` (already shell words).
CommandResult zqhost(const std::string &args);

// The demo scene with its frames `first` to `last` at `width` x `height`, written into
// `dir` with every file it names as an absolute path into the demo's folder.
std::filesystem::path demoScene(const std::filesystem::path &dir, int first, int last, int width, int height);

// A scene of one triangle and a keyed light, no plug-ins, frames 0 to `last` at 32 x 24:
// quick to run many times.
std::filesystem::path plainScene(const std::filesystem::path &dir, int last);

// A scene of one glTF triangle, its points in the buffer file tri.bin beside tri.gltf (the
// top point at height `top`), moved by PatternRig's texture motion; frames 0 to `last` at
// 32 x 24. Written again with another `top`, only tri.bin changes.
std::filesystem::path gltfScene(const std::filesystem::path &dir, int last, float top);

// Every file under `dir`, relative to it, sorted; the farm's own folders (chunks/, farm/)
// left out when `outputsOnly`.
std::vector<std::string> filesUnder(const std::filesystem::path &dir, bool outputsOnly = false);

// What differs between the outputs of one run in `single` and the joined outputs in
// `joined`, one line each; empty when every file is the same bytes. In the summary the
// measured times and the folder's name are left out of the comparison.
std::vector<std::string> differences(const std::filesystem::path &single, const std::filesystem::path &joined);

}  // namespace zq::test
