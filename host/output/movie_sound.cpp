#include <string_view>
#include <variant>

#include "movie.hpp"
#include "zqhost/errors.hpp"

namespace zq {

namespace {

constexpr std::string_view kSoundServer = "ZQ_SoundRig";

// A SoundRig instance of the scene, with the place a --movie-audio choice names it by.
struct SoundInstance {
  std::string item;     // the item's name
  std::string channel;  // the channel it drives ("Intensity", "Mouth/Open"): empty for none
  std::string where;    // its place in the scene file
  const PluginDoc *doc = nullptr;
};

// The instance's floats in the order it saved them: offset, scale, speed, time offset.
std::vector<float> savedFloats(const PluginDoc &doc) {
  std::vector<float> out;
  if (!doc.data) return out;
  for (const auto &item : *doc.data)
    if (const auto *floats = std::get_if<std::vector<float>>(&item.value))
      out.insert(out.end(), floats->begin(), floats->end());
  return out;
}

std::string soundFileOf(const PluginDoc &doc) {
  for (const auto &[label, value] : doc.panel)
    if (label == "Name" && value.is_string()) return value.get<std::string>();
  return {};
}

// Every SoundRig instance, in the order the scene lists them.
std::vector<SoundInstance> soundInstances(const SceneDocument &scene) {
  std::vector<SoundInstance> out;
  for (std::size_t i = 0; i < scene.items.size(); ++i) {
    const ItemDoc &item = scene.items[i];
    const std::string at = "/items/" + std::to_string(i);
    for (std::size_t c = 0; c < item.channels.size(); ++c)
      for (std::size_t p = 0; p < item.channels[c].plugins.size(); ++p)
        if (item.channels[c].plugins[p].server == kSoundServer)
          out.push_back({item.name, item.channels[c].name,
                         at + "/channels/" + std::to_string(c) + "/plugins/" + std::to_string(p),
                         &item.channels[c].plugins[p]});
    for (std::size_t p = 0; p < item.plugins.size(); ++p) {
      const PluginDoc &owner = item.plugins[p];
      if (owner.server == kSoundServer) out.push_back({item.name, "", at + "/plugins/" + std::to_string(p), &owner});
      for (const auto &env : owner.envelopes)
        for (std::size_t q = 0; q < env.plugins.size(); ++q)
          if (env.plugins[q].server == kSoundServer)
            out.push_back(
                {item.name, env.path,
                 at + "/plugins/" + std::to_string(p) + "/envelopes/" + env.path + "/plugins/" + std::to_string(q),
                 &env.plugins[q]});
    }
  }
  return out;
}

MovieSound soundOf(const SoundInstance &s) {
  const auto floats = savedFloats(*s.doc);
  return {soundFileOf(*s.doc), floats.size() > 3 ? static_cast<double>(floats[3]) : 0.0, s.where};
}

std::string choices(const std::vector<SoundInstance> &all) {
  std::string out;
  for (const auto &s : all) out += (out.empty() ? "" : ", ") + s.item + (s.channel.empty() ? "" : "/" + s.channel);
  return out.empty() ? "the scene has no SoundRig instance" : "its SoundRig instances: " + out;
}

}  // namespace

std::optional<MovieSound> findMovieSound(const SceneDocument &saved, const std::string &choice) {
  const auto all = soundInstances(saved);
  if (choice.empty()) {
    for (const auto &s : all)
      if (!soundFileOf(*s.doc).empty()) return soundOf(s);
    return std::nullopt;
  }
  const auto slash = choice.find('/');
  const std::string item = choice.substr(0, slash);
  const std::string channel = slash == std::string::npos ? "" : choice.substr(slash + 1);
  for (const auto &s : all) {
    if (s.item != item || (!channel.empty() && s.channel != channel)) continue;
    if (soundFileOf(*s.doc).empty())
      throw HostError("--movie-audio " + choice + ": the SoundRig instance at " + s.where + " names no sound file");
    return soundOf(s);
  }
  throw HostError("--movie-audio " + choice +
                  ": no SoundRig instance there (expected ITEM, ITEM/CHANNEL or "
                  "ITEM/GROUP/ENVELOPE; " +
                  choices(all) + ")");
}

}  // namespace zq
