/*
 * Gathers the sounds a scene's plug-in instances play, and uses that list to decide whether a file
 * must still be added to the soundtrack. The walk goes item by item: first the plug-ins on its
 * channels, then its own plug-ins, each followed by those on its envelopes. Every match becomes a
 * record holding the file, the time offset and the instance's place in the scene. Files are
 * compared by resolved path, never by content.
 */
#include "zqhost/scene_sounds.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

namespace zq {

namespace {

constexpr std::string_view kSoundServer = "ZQ_SoundRig";

// The last string labelled "Name" in the panel gives the file; without one it stays empty.
SceneSound soundOf(const PluginDoc &doc, std::string item, std::string channel, std::string where) {
  SceneSound s{std::move(item), std::move(channel), std::move(where), {}, 0};
  for (const auto &[label, value] : doc.panel)
    if (label == "Name" && value.is_string()) s.file = value.get<std::string>();
  // The floats in the order the instance saved them: offset, scale, speed, time offset.
  std::vector<float> floats;
  // Records of other types are skipped and the float lists are joined, so {0, 1} and {1, 2.5} give
  // a time offset of 2.5. With fewer than four floats it stays 0.
  if (doc.data)
    for (const auto &saved : *doc.data)
      if (const auto *f = std::get_if<std::vector<float>>(&saved.value))
        floats.insert(floats.end(), f->begin(), f->end());
  if (floats.size() > 3) s.timeOffset = static_cast<double>(floats[3]);
  return s;
}

std::filesystem::path realFile(const std::filesystem::path &p) {
  std::error_code ec;
  // The weak form also resolves a path whose last parts do not exist yet, so a missing file can
  // still be compared.
  const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(p), ec);
  return ec ? p.lexically_normal() : real;
}

}  // namespace

std::vector<SceneSound> sceneSounds(const SceneDocument &scene) {
  std::vector<SceneSound> out;
  for (std::size_t i = 0; i < scene.items.size(); ++i) {
    const ItemDoc &item = scene.items[i];
    const std::string at = "/items/" + std::to_string(i);
    for (std::size_t c = 0; c < item.channels.size(); ++c)
      for (std::size_t p = 0; p < item.channels[c].plugins.size(); ++p)
        if (item.channels[c].plugins[p].server == kSoundServer)
          out.push_back(soundOf(item.channels[c].plugins[p], item.name, item.channels[c].name,
                                at + "/channels/" + std::to_string(c) + "/plugins/" + std::to_string(p)));
    for (std::size_t p = 0; p < item.plugins.size(); ++p) {
      const PluginDoc &owner = item.plugins[p];
      if (owner.server == kSoundServer)
        out.push_back(soundOf(owner, item.name, "", at + "/plugins/" + std::to_string(p)));
      for (const auto &env : owner.envelopes)
        for (std::size_t q = 0; q < env.plugins.size(); ++q)
          if (env.plugins[q].server == kSoundServer)
            out.push_back(soundOf(
                env.plugins[q], item.name, env.path,
                at + "/plugins/" + std::to_string(p) + "/envelopes/" + env.path + "/plugins/" + std::to_string(q)));
    }
  }
  return out;
}

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b) { return realFile(a) == realFile(b); }

namespace {

// Whether the scene plays `file` from its start at scene time 0: a SoundRig instance reads
// it with no time offset, or the soundtrack holds it so.
bool hearsFromTheStart(const SceneDocument &saved, const std::filesystem::path &file) {
  const std::filesystem::path real = realFile(file);
  const auto instances = sceneSounds(saved);
  if (std::any_of(instances.begin(), instances.end(), [&](const SceneSound &s) {
        return s.timeOffset == 0 && !s.file.empty() && realFile(s.file) == real;
      }))
    return true;
  return std::any_of(saved.soundtrack.begin(), saved.soundtrack.end(),
                     [&](const SoundtrackEntry &e) { return e.timeOffset == 0 && realFile(e.file) == real; });
}

}  // namespace

// Returns false and leaves the scene as it was when the file is already heard from the start. An
// entry for the same file at offset 2.5 does not count, so a second one is added at 0.
bool addToSoundtrack(SceneDocument &saved, const std::filesystem::path &file) {
  if (hearsFromTheStart(saved, file)) return false;
  saved.soundtrack.push_back({std::filesystem::absolute(file).lexically_normal(), 0});
  return true;
}

}  // namespace zq
