// The command lines of zqhost farm (and farm status) and zqhost merge.
#include <charconv>
#include <string>

#include "farm.hpp"

namespace zq::farm {

// CLI11 keeps references to the fields of `o` and fills them in while parsing, so `o` must outlive
// `app`'s parse. Neither the scene nor --chunks is marked required, since CLI11 would then demand
// them for farm status too.
void addFarm(CLI::App &app, FarmOptions &o) {
  auto *sub = app.add_subcommand("farm", "Run a scene's frames on a Slurm cluster in chunks, then join them");
  sub->add_option("scene", o.scene, "scene file (JSON), on a file system every node reads");
  sub->add_option("--chunks", o.chunks, "number of contiguous chunks, one array task each")
      ->check(CLI::Validator(
          [](std::string &text) {
            int n = 0;
            // from_chars() takes no leading space or plus sign and stops at the first character
            // that is no digit. "12x" is refused because `end` falls short of the text's end, and
            // a number too large for int because `ec` is set. An empty string returned tells CLI11
            // that the value is valid.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec != std::errc() || end != text.data() + text.size() || n < 1)
              return "expected a whole number of chunks, 1 or more, got \"" + text + "\"";
            return std::string();
          },
          "N"));
  // capture_default_str() copies the value `o` holds now into the help text, so defaults must be
  // set before this call.
  sub->add_option("--out", o.out, "folder for the chunks and the joined outputs, shared by every node")
      ->capture_default_str();
  sub->add_option("--engine", o.engine, "the cluster's scheduler")
      ->capture_default_str()
      ->check(CLI::IsMember({"slurm"}));
  sub->add_option("--partition", o.partition, "the partition to submit to (default: the cluster's)");
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  sub->add_flag("--requeue", o.requeue, "let the scheduler requeue a chunk's task (as the site allows)");
  // Both bounds are included: 1 and 256 are accepted.
  sub->add_option("--cpus-per-task", o.cpusPerTask, "cores each chunk's task asks for and runs its threads on")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  sub->add_option("--movie", o.movie, "the merge also makes the joined frames a movie (H.264 and AAC in MP4)");
  sub->add_option("--movie-audio", o.movieAudio,
                  "the SoundRig instance whose sound the movie carries: ITEM, ITEM/CHANNEL or ITEM/GROUP/ENVELOPE");
  sub->add_flag("--dry-run", o.dryRun, "write the batch scripts and print the sbatch commands; submit nothing");
  // Nested under farm, so it is reached as "zqhost farm status DIR". The pointer is kept so that a
  // caller can ask whether this subcommand was the one given.
  o.status = sub->add_subcommand("status", "Tell each chunk's state: pending, running, done, out of date or failed");
  o.status->add_option("dir", o.statusDir, "the folder given to zqhost farm --out")->required();
}

// As with addFarm(), the options are bound by reference and `o` has to live until parsing is over.
void addMerge(CLI::App &app, MergeOptions &o) {
  auto *sub = app.add_subcommand("merge", "Join the chunks of zqhost farm into the outputs of one run");
  sub->add_option("dir", o.dir, "the folder given to zqhost farm --out")->required();
  sub->add_option("--movie", o.movie,
                  "also make the merged frames a movie (H.264 and AAC in MP4), as run --movie does");
  sub->add_option("--movie-audio", o.movieAudio,
                  "the SoundRig instance whose sound the movie carries: ITEM, ITEM/CHANNEL or ITEM/GROUP/ENVELOPE "
                  "(default: the scene's first)");
}

}  // namespace zq::farm
