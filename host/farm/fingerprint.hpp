// What tells two runs apart that must not be joined: the scene they ran (the scene file
// and every file it names, by content) and the build that ran it (zqhost, libzqhost, the
// libraries beside it and every plug-in loaded, by their GNU build ids).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zqhost/scene_document.hpp"

namespace zq::farm {

// The scene file and every file it names: meshes, morph targets, the background, and the
// sounds and images typed into plug-in panels; each once, in the order the scene names them.
std::vector<std::filesystem::path> sceneFiles(const SceneDocument &scene);

// A digest of the bytes of every file of sceneFiles(). Throws HostError naming a file that
// cannot be read.
std::string sceneFingerprint(const SceneDocument &scene);

// The build ids of the program and of every library loaded from `pluginDir` or from
// libzqhost's own folder (libzqhost among them), as "name=id" pairs sorted by name (a
// digest of the file where a library has no build id).
std::string buildFingerprint(const std::filesystem::path &pluginDir);

}  // namespace zq::farm
