// Reading a scene file: everything is checked before anything is loaded, and the first
// fault throws SceneFormatError naming the file, the JSON path (or line and column) and
// what was expected.
#pragma once

#include <filesystem>
#include <string>

#include "zqhost/scene_document.hpp"

namespace zq {

// Reads and checks a scene file; files it names (meshes, background) must exist.
SceneDocument readSceneFile(const std::filesystem::path &file);
// The same from text already read (`file` names it in messages and anchors its paths).
SceneDocument parseScene(const std::string &text, const std::filesystem::path &file);

}  // namespace zq
