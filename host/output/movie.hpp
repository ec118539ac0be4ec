// A movie of a run's frames: H.264 video in an MP4 file at the scene's rate, with its
// sounds mixed into one AAC track, through FFmpeg's libraries. The file is written under
// a temporary name beside the target (OutputFile) and renamed only when finish()
// completes it, so a run that stops or fails leaves no half-written movie.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zqhost/image.hpp"
#include "zqhost/scene_document.hpp"

namespace zq {

// The sound a movie carries: a sound file, and where scene time 0 falls in it.
struct MovieSound {
  std::filesystem::path file;
  double timeOffset = 0;  // seconds: scene time t plays the file at t + timeOffset
  std::string where;      // the instance's place in the scene, for messages
};

// The sounds a movie mixes. First one SoundRig instance's: that of the first instance
// that names a sound file, or of the one `choice` names: "ITEM" (the item's first),
// "ITEM/CHANNEL" (the one on that channel of the item) or "ITEM/GROUP/ENVELOPE" (the one
// on that envelope of one of the item's instances). Then every sound of the scene's
// soundtrack, but one that plays that instance's file at its time offset already. `saved` is the scene as its
// instances save it now (SceneRun::save), so that a time offset set in a panel counts.
// None when the scene has none and `choice` is empty; throws HostError when `choice`
// names no instance, saying what the scene offers.
std::vector<MovieSound> movieSounds(const SceneDocument &saved, const std::string &choice);

// The frames `first` to `last` at `framesPerSecond`, and the parts of the sounds that
// play in their time, mixed into one track.
struct MovieSettings {
  double framesPerSecond = 30;
  std::int32_t first = 0, last = 0;
  std::vector<MovieSound> sounds;
};

class MovieWriter {
 public:
  // Opens the sounds (throws HostError naming a file that cannot be read) and the
  // temporary beside `target`; the streams start with the first frame.
  MovieWriter(std::filesystem::path target, MovieSettings settings);
  ~MovieWriter();  // removes the temporary unless finished
  MovieWriter(const MovieWriter &) = delete;
  MovieWriter &operator=(const MovieWriter &) = delete;

  // The next frame, and the sounds up to its end. Every frame has the first one's size.
  // Throws HostError.
  void addFrame(const Image &image);
  // Drains the encoders, writes the file's index and renames it to the target.
  void finish();

  // Seconds of sound the movie carries, from the first sound's start to the last one's
  // end (0 without a sound track).
  double soundSeconds() const;
  const std::filesystem::path &target() const;

  struct State;  // the encoders and the file, in movie_writer.cpp

 private:
  std::unique_ptr<State> state_;
};

// The movie of a run's rendered frames as its folder holds them (`folder`/frames/
// frame.NNNN.png, settings.first to settings.last), what run --movie would have made of
// them. Throws HostError naming a frame that is missing or not a PNG.
void movieOfFrames(const std::filesystem::path &folder, const std::filesystem::path &target,
                   const MovieSettings &settings);

}  // namespace zq
