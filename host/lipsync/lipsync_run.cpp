// The lipsync command's work, behind the library's one entry.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "keys_output.hpp"
#include "lipsync.hpp"
#include "lipsync_error.hpp"
#include "lipsync_request.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_sounds.hpp"

namespace zq::lipsync {

namespace {

// Text given directly wins over a text file. An empty text still counts as a dialog; nullopt means
// that neither was given.
std::optional<std::string> dialog(const LipsyncRequest &o) {
  if (o.text) return o.text;
  if (!o.textFile) return std::nullopt;
  std::ifstream in(*o.textFile);
  if (!in) throw LipsyncError(*o.textFile + ": the dialog's text file cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Warnings and guessed words go to standard error, so standard output holds just the report.
void report(const LipsyncRequest &o, const LipsyncResult &result) {
  for (const auto &warning : result.warnings) std::fprintf(stderr, "zqhost lipsync: %s\n", warning.c_str());
  for (const auto &word : result.guessed)
    std::fprintf(stderr, "zqhost lipsync: \"%s\" is not in the dictionary: pronounced by rule\n", word.c_str());
  std::printf("%s: %zu frames at %g fps, %s\n", o.speech.c_str(), result.frames.size(), result.fps,
              result.aligned ? "the dialog aligned" : "phones recognised");
  for (const auto &envelope : result.envelopes) {
    std::size_t frames = 0;
    // Adds 1 for each frame showing this shape, which can differ from the number of keys.
    for (auto shape : result.frames) frames += shape == envelope.shape;
    std::printf("%c %s: %zu keys, %zu frames\n", shapeLetter(envelope.shape), envelope.name.c_str(),
                envelope.keys.size(), frames);
  }
  if (!o.out.empty()) std::printf("wrote %s\n", o.out.c_str());
}

int run(const LipsyncRequest &o) {
  try {
    const std::optional<std::string> text = dialog(o);
    const ShapeNames names = o.map ? readShapeNames(*o.map) : ShapeNames{};
    // The rate asked for comes first, then the scene's, then 30.
    double fps = o.fps.value_or(30);
    // The scene is read and its mixer checked first: a fault there is found before the
    // recogniser's work.
    std::optional<SceneDocument> scene;
    if (o.scene) {
      scene = readSceneFile(*o.scene);
      // `item` must be set whenever `scene` is, as it is dereferenced here and again for the
      // keying.
      checkMixer(*scene, *o.item, names);
      if (!o.fps) fps = scene->framesPerSecond;
    }
    const SpeechSound sound = readSpeechSound(o.speech);
    LipSync engine;
    const LipsyncResult result = engine.run(sound, text, fps, names);
    if (scene) {
      // The names from the map arrive here through the envelopes, which carry them.
      keyMixer(*scene, *o.item, result.envelopes);
      // The copy plays the speech with its keys, though none of its instances reads it.
      addToSoundtrack(*scene, o.speech);
      writeScene(*scene, o.out);
    } else if (!o.out.empty()) {
      // With neither a scene nor an output file the run only reports.
      writeKeysFile(o.out, result.fps, result.envelopes);
    }
    // Comes after the writing, so "wrote" is not printed for a file that failed.
    report(o, result);
    return 0;
  } catch (const LipsyncError &e) {
    // These two error types become a message and exit code 1; others pass on to the caller.
    std::fprintf(stderr, "zqhost lipsync: %s\n", e.what());
    return 1;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost lipsync: %s\n", e.what());
    return 1;
  }
}

}  // namespace

}  // namespace zq::lipsync

// The request crosses the library's edge as a C++ object, so the command and the library must be
// built with the same LipsyncRequest and standard library types.
extern "C" __attribute__((visibility("default"))) int zq_lipsync_run(const zq::lipsync::LipsyncRequest &request) {
  return zq::lipsync::run(request);
}
