#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.hpp"
#include "zqhost/errors.hpp"

#ifdef ZQ_LIPSYNC
#include "keys_output.hpp"
#include "lipsync.hpp"
#include "lipsync_error.hpp"
#include "zqhost/scene_read.hpp"
#endif

namespace zq::cli {

void addLipsync(CLI::App &app, LipsyncOptions &o) {
  auto *sub = app.add_subcommand("lipsync",
                                 "Key a mixer's mouth shapes from a recording of speech: the sounds "
                                 "recognised, or the dialog's words aligned, as the nine mouth shapes");
  sub->add_option("speech", o.speech, "the recording (any sound file SoundRig takes)")->required();
  auto *text = sub->add_option("--text", o.text, "the dialog spoken in it, to align its words");
  sub->add_option("--text-file", o.textFile, "a file holding the dialog")->excludes(text);
  sub->add_option("--fps", o.fps, "frames per second of the keys (default: the scene's, or 30)")
      ->check(CLI::PositiveNumber);
  auto *scene = sub->add_option("--scene", o.scene, "a scene whose item's mixer takes the keys");
  auto *item = sub->add_option("--item", o.item, "the item of --scene whose mixer is keyed");
  scene->needs(item);
  item->needs(scene);
  sub->add_option("--map", o.map,
                  "MAP.json: shape letters to the mixer's envelopes, {\"A\": \"Mouth/Closed\", ...} "
                  "(default Mouth/A .. Mouth/X)");
  sub->add_option("--out", o.out, "KEYS.json, or with --scene the keyed copy of the scene");
}

#ifdef ZQ_LIPSYNC

namespace {

std::optional<std::string> dialog(const LipsyncOptions &o) {
  if (o.text) return o.text;
  if (!o.textFile) return std::nullopt;
  std::ifstream in(*o.textFile);
  if (!in) throw lipsync::LipsyncError(*o.textFile + ": the dialog's text file cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int lipsync(const LipsyncOptions &o) {
  if (o.scene && o.out.empty()) {
    std::fprintf(stderr, "zqhost lipsync: --scene: name the keyed copy of the scene with --out\n");
    return 2;
  }
  if (o.scene && std::filesystem::weakly_canonical(o.out) == std::filesystem::weakly_canonical(*o.scene)) {
    std::fprintf(stderr, "zqhost lipsync: --out %s: is the scene itself; the keyed copy needs a name of its own\n",
                 o.out.c_str());
    return 2;
  }
  try {
    const std::optional<std::string> text = dialog(o);
    const lipsync::ShapeNames names = o.map ? lipsync::readShapeNames(*o.map) : lipsync::ShapeNames{};
    double fps = o.fps.value_or(30);
    // The scene is read first: a fault in it is found before the recogniser's work.
    if (o.scene && !o.fps) fps = readSceneFile(*o.scene).framesPerSecond;
    const lipsync::SpeechSound sound = lipsync::readSpeechSound(o.speech);
    lipsync::LipSync engine;
    const lipsync::LipsyncResult result = engine.run(sound, text, fps, names);
    for (const auto &warning : result.warnings) std::fprintf(stderr, "zqhost lipsync: %s\n", warning.c_str());
    for (const auto &word : result.guessed)
      std::fprintf(stderr, "zqhost lipsync: \"%s\" is not in the dictionary: pronounced by rule\n", word.c_str());
    if (o.scene)
      lipsync::writeKeyedScene(*o.scene, *o.item, result.envelopes, o.out);
    else if (!o.out.empty())
      lipsync::writeKeysFile(o.out, result.fps, result.envelopes);
    std::printf("%s: %zu frames at %g fps, %s\n", o.speech.c_str(), result.frames.size(), result.fps,
                result.aligned ? "the dialog aligned" : "phones recognised");
    for (const auto &envelope : result.envelopes) {
      std::size_t frames = 0;
      for (auto shape : result.frames) frames += shape == envelope.shape;
      std::printf("%c %s: %zu keys, %zu frames\n", lipsync::shapeLetter(envelope.shape), envelope.name.c_str(),
                  envelope.keys.size(), frames);
    }
    if (!o.out.empty()) std::printf("wrote %s\n", o.out.c_str());
    return 0;
  } catch (const lipsync::LipsyncError &e) {
    std::fprintf(stderr, "zqhost lipsync: %s\n", e.what());
    return 1;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost lipsync: %s\n", e.what());
    return 1;
  }
}

#else

int lipsync(const LipsyncOptions &) {
  std::fprintf(stderr, "zqhost lipsync: this zqhost was built without lip-sync (ZQ_LIPSYNC off)\n");
  return 1;
}

#endif

}  // namespace zq::cli
