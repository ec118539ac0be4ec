// What tells two runs apart that must not be joined: the scene they ran (the scene file
// and every file it names or its glTF files read, by content) and the build that ran it
// (zqhost, its own libraries and every plug-in loaded, by their GNU build ids).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zqhost/scene_document.hpp"

namespace zq::farm {

// The scene file and every file it names: meshes, morph targets, the background, and the
// sounds and images typed into plug-in panels; each once, in the order the scene names them.
std::vector<std::filesystem::path> namedFiles(const SceneDocument &scene);

// namedFiles(), each glTF file followed by the buffer files it reads. Throws
// SceneFormatError when a glTF file or one of its buffers cannot be read.
std::vector<std::filesystem::path> sceneFiles(const SceneDocument &scene);

// A digest of the bytes of every file of sceneFiles(). Throws HostError naming a file that
// cannot be read.
std::string sceneFingerprint(const SceneDocument &scene);

// A digest of `bytes` (FNV-1a, 64 bits, in hex): enough to tell a file cut short, swapped
// or edited from the one written, which is all a chunk's records ask of it.
std::string digestOf(std::string_view bytes);

// One file of a build, as it was loaded: the program, one of zqhost's own libraries, or a
// plug-in module from the plug-in folder.
struct BuildFile {
  enum class Kind { Program, Library, Module };
  Kind kind = Kind::Library;
  std::filesystem::path file;  // absolute
  std::string id;              // the GNU build id in hex; "fnv:" and a digest of the file where it has none
  bool operator==(const BuildFile &) const = default;
};
using Build = std::vector<BuildFile>;  // sorted by file

const char *kindName(BuildFile::Kind kind);

// The build this process runs: the program, every library loaded from libzqhost's folder
// or named libzq*, and every module loaded from `pluginDir`.
Build loadedBuild(const std::filesystem::path &pluginDir);

// The build id of `file` as loadedBuild() would give it once loaded, read from the file's
// ELF headers and notes. Throws HostError naming a file that cannot be read.
std::string fileBuildId(const std::filesystem::path &file);

// Why `build` is not what runs now: a file of it that has changed or gone since (the build
// ids of the files now, looked up once each through `ids`, empty for a file that cannot
// be read); or, where `zqhost` and
// `pluginDir` are given, a program or modules other than those. Empty when it is current.
std::string buildChange(const Build &build, const std::filesystem::path &zqhost, const std::filesystem::path &pluginDir,
                        std::map<std::filesystem::path, std::string> &ids);

}  // namespace zq::farm
