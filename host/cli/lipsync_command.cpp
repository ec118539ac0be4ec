/*
 * Declares the options for keying mouth shapes from speech, and checks that a keyed scene would go
 * to a file of its own. The work itself is done by an entry function looked up by name at run
 * time, whose result becomes the exit code. In a build without ZQ_LIPSYNC the options and checks
 * remain, and the command then ends with a message and 1.
 */
#include <cstdio>
#include <filesystem>

#include "commands.hpp"
#include "lipsync_library.hpp"
#include "lipsync_request.hpp"
#include "option_checks.hpp"

namespace zq::cli {

void addLipsync(CLI::App &app, LipsyncOptions &o) {
  auto *sub = app.add_subcommand("lipsync",
                                 "Key a mixer's mouth shapes from a recording of speech: the sounds "
                                 "recognised, or the dialog's words aligned, as the nine mouth shapes");
  sub->add_option("speech", o.speech, "the recording (any sound file SoundRig takes)")->required();
  auto *text = sub->add_option("--text", o.text, "the dialog spoken in it, to align its words");
  sub->add_option("--text-file", o.textFile, "a file holding the dialog")->excludes(text);
  sub->add_option("--fps", o.fps, "frames per second of the keys (default: the scene's, or 30)")
      ->check(aboveZeroAtMost(1000));
  auto *scene = sub->add_option("--scene", o.scene, "a scene whose item's mixer takes the keys");
  auto *item = sub->add_option("--item", o.item, "the item of --scene whose mixer is keyed");
  // needs works in one direction, so it is stated both ways: neither --scene nor --item is
  // accepted alone.
  scene->needs(item);
  item->needs(scene);
  sub->add_option("--map", o.map,
                  "MAP.json: shape letters to the mixer's envelopes, {\"A\": \"Mouth/Closed\", ...} "
                  "(default Mouth/A .. Mouth/X)");
  sub->add_option("--out", o.out, "KEYS.json, or with --scene the keyed copy of the scene");
}

int lipsync(const LipsyncOptions &o) {
  if (o.scene && o.out.empty()) {
    std::fprintf(stderr, "zqhost lipsync: --scene: name the keyed copy of the scene with --out\n");
    return 2;
  }
  std::error_code error;
  // Comparing resolved paths catches "./a.json" against "a.json" and links to the same file, and
  // the output need not exist yet.
  if (o.scene &&
      std::filesystem::weakly_canonical(o.out, error) == std::filesystem::weakly_canonical(*o.scene, error)) {
    std::fprintf(stderr, "zqhost lipsync: --out %s: is the scene itself; the keyed copy needs a name of its own\n",
                 o.out.c_str());
    return 2;
  }
#ifdef ZQ_LIPSYNC
  std::string why;
  // The lookup gives an untyped address, so the cast is right only while LipsyncEntry matches the
  // function's real signature.
  auto entry = reinterpret_cast<lipsync::LipsyncEntry>(lipsync::lipsyncEntry(lipsync::kEntryName, why));
  if (!entry) {
    std::fprintf(stderr, "zqhost lipsync: lip-sync could not be loaded: %s\n", why.c_str());
    return 1;
  }
  return entry(o);
#else
  std::fprintf(stderr, "zqhost lipsync: this zqhost was built without lip-sync (ZQ_LIPSYNC off)\n");
  return 1;
#endif
}

}  // namespace zq::cli
