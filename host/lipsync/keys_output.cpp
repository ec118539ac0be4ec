/*
 * Puts shape envelopes into JSON text or into a scene's morph mixer. checkMixer and keyMixer both
 * go through mixerAt, so the early check and the later keying apply the same tests. keyMixer
 * changes the scene in memory and nothing reaches the disk until writeScene.
 */
#include "keys_output.hpp"

#include <algorithm>
#include <set>

#include "lipsync_error.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_write.hpp"

namespace zq::lipsync {

namespace {

constexpr const char *kMixerServer = "ZQ_MorphMixer";

// The envelope that weighs a morph target file's map: "Mouth.Open" is Open of group Mouth
// (split at the first '.' or ':'), a name with neither is in MorphGroup.
std::string envelopeOfTarget(const std::filesystem::path &target) {
  // stem() takes off the last extension alone, so the dot between group and map survives:
  // "Mouth.Open.ext" leaves "Mouth.Open", which becomes "Mouth/Open".
  const std::string map = target.stem().string();
  const auto at = map.find_first_of(".:");
  if (at == std::string::npos) return "MorphGroup/" + map;
  const std::string group = map.substr(0, at);
  // Maps of group Miscellaneous are filed under MorphGroup, like those with no group.
  return (group == "Miscellaneous" ? std::string("MorphGroup") : group) + "/" + map.substr(at + 1);
}

}  // namespace

std::string keysFileText(double fps, const std::vector<ShapeEnvelope> &envelopes) {
  nlohmann::ordered_json j;
  j["fps"] = fps;
  // Made an object at once, so that no envelopes give {} and not null. ordered_json keeps its
  // members in a vector: a key added to j while `all` is in use could leave the reference
  // dangling, which is why fps is set first.
  auto &all = j["envelopes"] = nlohmann::ordered_json::object();
  for (const auto &envelope : envelopes) {
    auto keys = nlohmann::ordered_json::array();
    for (const auto &key : envelope.keys) keys.push_back({key.time, key.value});
    all[envelope.name] = std::move(keys);
  }
  return j.dump(1) + "\n";
}

void writeKeysFile(const std::filesystem::path &file, double fps, const std::vector<ShapeEnvelope> &envelopes) {
  writeFileAtomically(file, keysFileText(fps, envelopes));
}

namespace {

// The item's mixer as its place in the scene: the item's index and the plug-in's.
std::pair<std::size_t, std::size_t> mixerAt(const SceneDocument &scene, const std::string &itemName,
                                            const ShapeNames &names) {
  const auto item =
      std::find_if(scene.items.begin(), scene.items.end(), [&](const ItemDoc &i) { return i.name == itemName; });
  // The first item of that name is taken when several share it.
  if (item == scene.items.end()) throw LipsyncError(scene.file.string() + ": no item named \"" + itemName + "\"");
  const auto mixer = std::find_if(item->plugins.begin(), item->plugins.end(),
                                  [](const PluginDoc &p) { return p.server == kMixerServer; });
  if (mixer == item->plugins.end())
    throw LipsyncError(scene.file.string() + ": item \"" + itemName + "\" has no " + kMixerServer +
                       " to key the mouth on");
  // With its morphs in target files, every shape's envelope must be one of them, or the
  // keys would move nothing.
  if (item->mesh && !item->mesh->targets.empty()) {
    std::set<std::string> morphs;
    for (const auto &target : item->mesh->targets) morphs.insert(envelopeOfTarget(target));
    for (Shape shape : kShapes)
      if (!morphs.contains(names.of(shape)))
        throw LipsyncError(scene.file.string() + ": item \"" + itemName + "\" has no morph for \"" + names.of(shape) +
                           "\" (shape " + shapeLetter(shape) + "); name its morphs with --map");
  }
  // Indices, since the scene is const here and keyMixer needs a reference it can change.
  return {static_cast<std::size_t>(item - scene.items.begin()),
          static_cast<std::size_t>(mixer - item->plugins.begin())};
}

}  // namespace

void checkMixer(const SceneDocument &scene, const std::string &item, const ShapeNames &names) {
  // The place found is dropped; the call is made for what it throws.
  mixerAt(scene, item, names);
}

void keyMixer(SceneDocument &scene, const std::string &item, const std::vector<ShapeEnvelope> &envelopes) {
  ShapeNames names;
  // Rebuilds the names from the envelopes, each at its shape's index; a shape with no envelope
  // keeps its default name.
  for (const auto &envelope : envelopes) names.names[static_cast<std::size_t>(envelope.shape)] = envelope.name;
  // Throws before the first change, so a refused scene is left as it was.
  const auto [itemAt, pluginAt] = mixerAt(scene, item, names);
  PluginDoc &mixer = scene.items[itemAt].plugins[pluginAt];
  for (const auto &envelope : envelopes) {
    auto found = std::find_if(mixer.envelopes.begin(), mixer.envelopes.end(),
                              [&](const EnvelopeDoc &e) { return e.path == envelope.name; });
    // A missing envelope is added with its path and keys; one already there has its keys replaced,
    // not merged.
    if (found == mixer.envelopes.end())
      mixer.envelopes.push_back({envelope.name, envelope.keys});
    else
      found->keys = envelope.keys;
  }
}

void writeScene(const SceneDocument &scene, const std::filesystem::path &out) {
  // Made absolute first because a bare file name has an empty parent path.
  const std::filesystem::path dir = std::filesystem::absolute(out).parent_path();
  writeFileAtomically(out, sceneFileText(toJson(scene, dir), out));
}

}  // namespace zq::lipsync
