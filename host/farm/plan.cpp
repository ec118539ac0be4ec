/*
 * Divides a frame range into chunks and keeps a farm's plan as a JSON file under its output
 * folder. readPlan() and writePlan() must agree on the keys: writing uses the newest format, while
 * reading also takes the one before it. A folder without a plan gives an empty result, but a plan
 * that is there and cannot be used throws HostError.
 */
#include "plan.hpp"

#include <nlohmann/json.hpp>

#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/output_file.hpp"

namespace zq::farm {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr const char *kFormat = "zqhost farm 2";
// The plans of the zqhost before --cpus-per-task: their tasks asked for one core each.
constexpr const char *kFormatWithoutCpus = "zqhost farm 1";
// 256 MiB, the limit handed to readRegularFile().
constexpr std::uintmax_t kLargestPlan = std::uintmax_t{1} << 28;
}  // namespace

std::vector<FrameSpan> splitRange(FrameSpan frames, int count) {
  // Counted in 64 bits, since a range across all 32-bit frame numbers has more frames than an
  // int32 can hold.
  const std::int64_t total = std::int64_t{frames.last} - frames.first + 1;
  std::vector<FrameSpan> chunks;
  std::int64_t at = frames.first;
  for (int k = 0; k < count; ++k) {
    // The first total % count chunks take one frame more. Frames 1 to 10 in 3 chunks give sizes 4,
    // 3 and 3: 1 to 4, 5 to 7 and 8 to 10. With more chunks than frames, the later spans are
    // empty, their last frame one below their first.
    const std::int64_t size = total / count + (k < total % count ? 1 : 0);
    chunks.push_back({static_cast<std::int32_t>(at), static_cast<std::int32_t>(at + size - 1)});
    at += size;
  }
  return chunks;
}

std::optional<FarmPlan> readPlan(const fs::path &dir) {
  const fs::path file = dir / kFarmFolder / kPlanFile;
  std::error_code ec;
  // A dangling link counts as present here, so it goes on to the read below instead of passing for
  // a folder without a plan.
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  std::string bytes;
  if (const std::string fault = readRegularFile(file, kLargestPlan, "a farm plan", bytes); !fault.empty())
    throw HostError(file.string() + ": " + fault);
  try {
    const json j = json::parse(bytes);
    const bool withoutCpus = j.at("format") == kFormatWithoutCpus;
    // This HostError leaves the function as it is, since the handler below takes only JSON errors:
    // missing keys, wrong types or broken syntax.
    if (j.at("format") != kFormat && !withoutCpus)
      throw HostError(file.string() + ": not a farm plan of this zqhost (format " + j.at("format").dump() +
                      ", expected \"" + kFormat + "\")");
    FarmPlan p;
    p.scene = j.at("scene").get<std::string>();
    p.plugins = j.at("plugins").get<std::string>();
    p.zqhost = j.at("zqhost").get<std::string>();
    p.frames = {j.at("frames").at(0).get<std::int32_t>(), j.at("frames").at(1).get<std::int32_t>()};
    for (const auto &c : j.at("chunks")) p.chunks.push_back({c.at(0).get<std::int32_t>(), c.at(1).get<std::int32_t>()});
    p.partition = j.at("partition").get<std::string>();
    p.requeue = j.at("requeue").get<bool>();
    p.cpusPerTask = withoutCpus ? 1 : j.at("cpusPerTask").get<int>();
    if (p.cpusPerTask < 1) throw HostError(file.string() + ": cpusPerTask: expected a number of cores, at least 1");
    for (const auto &s : j.at("submissions"))
      p.submissions.push_back(
          {s.at("array").get<std::string>(), s.at("chunks").get<std::vector<int>>(), s.at("merge").get<std::string>()});
    // A plan written before movies has neither.
    p.movie = j.value("movie", std::string());
    p.movieAudio = j.value("movieAudio", std::string());
    return p;
  } catch (const json::exception &e) {
    throw HostError(file.string() + ": not a readable farm plan (" + e.what() + ")");
  }
}

void writePlan(const fs::path &dir, const FarmPlan &p) {
  json chunks = json::array();
  for (const auto &c : p.chunks) chunks.push_back({c.first, c.last});
  json submissions = json::array();
  for (const auto &s : p.submissions)
    submissions.push_back({{"array", s.arrayJob}, {"chunks", s.chunks}, {"merge", s.mergeJob}});
  // The newest format is written whatever the plan was read from, so an older plan written back
  // gains cpusPerTask with the value 1 that readPlan() gave it.
  json j = {{"format", kFormat},
            {"scene", p.scene.string()},
            {"plugins", p.plugins.string()},
            {"zqhost", p.zqhost.string()},
            {"frames", {p.frames.first, p.frames.last}},
            {"chunks", chunks},
            {"partition", p.partition},
            {"requeue", p.requeue},
            {"cpusPerTask", p.cpusPerTask},
            {"submissions", submissions}};
  // Empty movie settings are left out, and readPlan() turns a missing key back into an empty
  // string.
  if (!p.movie.empty()) j["movie"] = p.movie;
  if (!p.movieAudio.empty()) j["movieAudio"] = p.movieAudio;
  std::string text;
  try {
    text = j.dump(1) + "\n";
  } catch (const json::type_error &) {  // zqhost farm checks its paths before (requireUtf8Path)
    throw HostError((dir / kFarmFolder / kPlanFile).string() + ": a path or name of the plan is not UTF-8 text");
  }
  writeFileAtomically(dir / kFarmFolder / kPlanFile, text);
}

}  // namespace zq::farm
