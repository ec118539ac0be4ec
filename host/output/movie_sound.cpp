/*
 * Chooses which sounds go into a movie. One instance's sound comes first, picked by the user's
 * choice or by default, and the soundtrack entries follow in their order unless the list already
 * holds the same file at the same offset. A choice that cannot be met is an error listing the
 * alternatives.
 */
#include <algorithm>
#include <cmath>

#include "movie.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/scene_sounds.hpp"

namespace zq {

namespace {

MovieSound soundOf(const SceneSound &s) { return {s.file, s.timeOffset, s.where}; }

std::string choices(const std::vector<SceneSound> &all) {
  std::string out;
  for (const auto &s : all) out += (out.empty() ? "" : ", ") + s.item + (s.channel.empty() ? "" : "/" + s.channel);
  return out.empty() ? "the scene has no SoundRig instance" : "its SoundRig instances: " + out;
}

std::optional<MovieSound> soundRigSound(const SceneDocument &saved, const std::string &choice) {
  const auto all = sceneSounds(saved);
  if (choice.empty()) {
    for (const auto &s : all)
      if (!s.file.empty()) return soundOf(s);
    return std::nullopt;
  }
  // Only the first slash divides: "Head/Mouth/Open" is channel "Mouth/Open" of item "Head".
  const auto slash = choice.find('/');
  const std::string item = choice.substr(0, slash);
  const std::string channel = slash == std::string::npos ? "" : choice.substr(slash + 1);
  for (const auto &s : all) {
    if (s.item != item || (!channel.empty() && s.channel != channel)) continue;
    // The first match decides: one without a file is an error, and later instances are not tried.
    if (s.file.empty())
      throw HostError("--movie-audio " + choice + ": the SoundRig instance at " + s.where + " names no sound file");
    return soundOf(s);
  }
  throw HostError("--movie-audio " + choice +
                  ": no SoundRig instance there (expected ITEM, ITEM/CHANNEL or "
                  "ITEM/GROUP/ENVELOPE; " +
                  choices(all) + ")");
}

}  // namespace

std::vector<MovieSound> movieSounds(const SceneDocument &saved, const std::string &choice) {
  std::vector<MovieSound> out;
  if (auto s = soundRigSound(saved, choice)) out.push_back(std::move(*s));
  // `out` grows in this loop, so an entry repeating an earlier soundtrack entry is dropped too.
  for (std::size_t i = 0; i < saved.soundtrack.size(); ++i) {
    const SoundtrackEntry &e = saved.soundtrack[i];
    // A sound the instance plays at that time already would only play louder. The
    // instance keeps its offset as a float: a microsecond is far below a sample.
    if (std::any_of(out.begin(), out.end(), [&](const MovieSound &m) {
          return std::fabs(m.timeOffset - e.timeOffset) < 1e-6 && sameFile(m.file, e.file);
        }))
      continue;
    out.push_back({e.file, e.timeOffset, "/soundtrack/" + std::to_string(i)});
  }
  return out;
}

}  // namespace zq
