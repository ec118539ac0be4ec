// Writing a scene file: the document as the JSON a person would write, with paths relative
// to where it is saved.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "zqhost/scene_document.hpp"

namespace zq {

// The scene as JSON, to be written into `dir`: paths that lie under `dir` and paths read
// as relative ones (relative to the working folder) relative to `dir`, other absolute
// paths as they are. Meshes that came from files stay file references.
nlohmann::ordered_json toJson(const SceneDocument &scene, const std::filesystem::path &dir);

// The text of a scene file `file` holding `j`. A text in it that is not UTF-8 (a path
// through a folder named in another encoding, say) has no JSON form: it throws
// SceneFormatError naming `file`, the place and the text with its bytes escaped.
std::string sceneFileText(const nlohmann::ordered_json &j, const std::filesystem::path &file);

}  // namespace zq
