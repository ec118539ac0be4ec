// The scene's SoundRig instances as they saved themselves: where each is, the sound its
// panel names and the time offset it reads that sound with. The host knows an instance's
// sound only from its panel edits ("Name"; the file name is not in its saved data) and its
// time offset only from its saved floats (offset, scale, speed, time offset).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zqhost/scene_document.hpp"

namespace zq {

struct SceneSound {
  std::string item;       // the item's name
  std::string channel;    // the channel it drives ("Intensity", "Mouth/Open"): empty for none
  std::string where;      // its place in the scene file
  std::string file;       // the sound its panel names last (edits apply in order): empty for none
  double timeOffset = 0;  // seconds: at scene time t the instance reads the sound at t + timeOffset
};

// Every SoundRig instance, in the order the scene lists them. `saved` is the scene as its
// instances save it now (SceneRun::save), so that an offset set since it was read counts.
std::vector<SceneSound> sceneSounds(const SceneDocument &saved);

// Whether two paths name one file (through symbolic links).
bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b);

// Keys made from a sound play with it: adds `file` to the soundtrack at time offset 0
// unless the scene already plays it so. True when it was added.
bool addToSoundtrack(SceneDocument &saved, const std::filesystem::path &file);

}  // namespace zq
