// The scene as the page draws it itself: each object's topology once, then per frame
// its displaced points with its item's place, and the camera and light, as binary; and
// the sounds the scene's instances play, served from the scene's folder.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "session.hpp"
#include "zqhost/command.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/platform.hpp"
#include "zqhost/scene_sounds.hpp"

namespace zq::serve {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Frames one positions request may ask for: a ring the page fills ahead of play.
constexpr long kMostFramesAhead = 30;
// A sound the page plays is read whole; a longer one is not the speech of a scene.
constexpr std::uintmax_t kMostSoundBytes = 256ull * 1024 * 1024;

long whole(const std::map<std::string, std::string> &query, const char *name, long fallback) {
  const auto it = query.find(name);
  if (it == query.end()) return fallback;
  char *end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  if (it->second.empty() || *end) throw ApiError(400, std::string("\"") + name + "\" must be a whole number");
  return v;
}

void put(std::string &out, double v) {
  const float f = static_cast<float>(v);
  char bytes[sizeof f];
  std::memcpy(bytes, &f, sizeof f);
  out.append(bytes, sizeof f);
}

}  // namespace

json Session::view() const {
  const auto &doc = run_.document();
  json objects = json::array();
  const auto names = run_.objectNames();
  for (std::size_t o = 0; o < names.size(); ++o) {
    // Polygons as the triangles of a fan, as the host's picture draws them.
    json triangles = json::array();
    for (const auto &poly : run_.polygons(o))
      for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
        triangles.push_back(poly[0]);
        triangles.push_back(poly[k]);
        triangles.push_back(poly[k + 1]);
      }
    const std::size_t item = run_.objectItem(o);
    // Per point, as the host's picture blends them across each triangle.
    json colours = json::array();
    for (const auto &c : run_.pointColours(o))
      for (float v : c) colours.push_back(std::round(v * 1000) / 1000);
    objects.push_back({{"name", names[o]},
                       {"pointColours", std::move(colours)},
                       {"item", item},
                       {"colour", doc.items[item].colour},
                       {"points", frame_.objects.size() > o ? frame_.objects[o].size() : 0},
                       {"triangles", std::move(triangles)}});
  }
  json camera = nullptr, light = nullptr;
  for (std::size_t i = doc.items.size(); i-- > 0;) {
    if (doc.items[i].kind == ItemKind::Camera)
      camera = {{"item", i}, {"target", doc.items[i].target}, {"fov", doc.items[i].fieldOfView}};
    if (doc.items[i].kind == ItemKind::Light) light = {{"item", i}, {"direction", doc.items[i].direction}};
  }
  return {{"objects", objects},   {"camera", camera},           {"light", light},          {"width", doc.width},
          {"height", doc.height}, {"fps", doc.framesPerSecond}, {"first", doc.firstFrame}, {"last", doc.lastFrame}};
}

// One frame after another, each as float32: the frame number, the camera's position, the
// light's intensity, then per object its item's position, scale and heading, pitch and
// bank (degrees), and its displaced points (x, y, z each).
void Session::appendPositions(const FrameResult &frame, std::string &out) {
  const auto &doc = run_.document();
  put(out, frame.frame);
  std::array<double, 3> eye{0, 0, 5};
  double intensity = 1;
  for (std::size_t i = doc.items.size(); i-- > 0;) {
    if (doc.items[i].kind == ItemKind::Camera) eye = host_.scene().item(run_.itemId(i))->position;
    if (doc.items[i].kind == ItemKind::Light) intensity = run_.itemIntensity(i);
  }
  for (double v : eye) put(out, v);
  put(out, intensity);
  for (std::size_t o = 0; o < frame.objects.size(); ++o) {
    const std::size_t item = run_.objectItem(o);
    const auto &hostItem = *host_.scene().item(run_.itemId(item));
    for (double v : hostItem.position) put(out, v);
    for (double v : hostItem.second) put(out, v);
    for (double v : run_.itemRotation(item)) put(out, v);
    for (const auto &p : frame.objects[o])
      for (double v : p) put(out, v);
  }
}

ApiReply Session::positions(const std::map<std::string, std::string> &query) {
  const auto &doc = run_.document();
  const long from = whole(query, "from", host_.scene().frame);
  const long count = whole(query, "count", 1);
  if (from < doc.firstFrame || from > doc.lastFrame)
    throw ApiError(400, "frame " + std::to_string(from) + " is outside the scene (" + std::to_string(doc.firstFrame) +
                            " to " + std::to_string(doc.lastFrame) + ")");
  if (count < 1 || count > kMostFramesAhead)
    throw ApiError(400,
                   "\"count\" must be 1 to " + std::to_string(kMostFramesAhead) + ", got " + std::to_string(count));
  const std::int32_t current = host_.scene().frame;
  std::string out;
  // The points alone: no picture is drawn, and the one on screen stays the current
  // frame's. Then back at the frame the page shows, as every listener heard it before.
  struct RenderOff {
    SceneRun &run;
    explicit RenderOff(SceneRun &r) : run(r) { run.setRender(false); }
    ~RenderOff() { run.setRender(true); }
  } renderOff(run_);
  struct BackAt {
    Host &host;
    SceneRun &run;
    std::int32_t frame;
    ~BackAt() {
      // A module that fails here fails again at the page's next request, which says so.
      try {
        host.set<CommandServices>().goToFrame(frame);
        FrameResult r;
        run.evaluate(frame, r);
      } catch (const std::exception &) {
      }
    }
  } backAt{host_, run_, current};
  for (long f = from; f < from + count && f <= doc.lastFrame; ++f) {
    run_.evaluate(static_cast<std::int32_t>(f), ahead_);
    appendPositions(ahead_, out);
  }
  return {200, "application/octet-stream", std::move(out)};
}

std::vector<fs::path> Session::sounds() const {
  // Every wave open now is a sound an instance plays, named as the audio library opened
  // it: a relative name is relative to the directory serve runs in (the host gives the
  // modules the scene's names joined to the folder as the scene was named). One outside
  // the scene's folder is not served.
  std::vector<fs::path> out;
  for (const auto &name : audioAccounting().liveWaveNames()) {
    const fs::path p = fs::absolute(fs::path(name));
    try {
      const fs::path file = typedFile(p.string());
      if (std::find(out.begin(), out.end(), file) == out.end()) out.push_back(file);
    } catch (const ApiError &) {
    }
  }
  // The scene's own sounds, the speech a lip-sync was made from among them.
  for (const auto &entry : soundtrack_) {
    try {
      const fs::path file = typedFile(fs::absolute(entry.file).string());
      if (std::find(out.begin(), out.end(), file) == out.end()) out.push_back(file);
    } catch (const ApiError &) {
    }
  }
  return out;
}

json Session::soundList() const {
  // Each instance reads its sound at the scene's time plus its time offset, and the
  // soundtrack plays each of its sounds at its own: the page plays a sound once for each
  // offset it is heard at. The instances' offsets are in what they save, which no module
  // may be asked for inside a module's call: then their sounds are listed at offset 0.
  std::vector<std::pair<fs::path, double>> heard;
  if (modals_.empty())
    for (const auto &s : sceneSounds(savedScene()))
      if (!s.file.empty()) heard.emplace_back(s.file, s.timeOffset);
  for (const auto &entry : soundtrack_) heard.emplace_back(entry.file, entry.timeOffset);
  json list = json::array();
  const auto files = sounds();
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<double> offsets;
    for (const auto &[file, offset] : heard) {
      std::error_code ec;
      if (fs::weakly_canonical(fs::absolute(file), ec) != files[i]) continue;
      if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) offsets.push_back(offset);
    }
    if (offsets.empty()) offsets.push_back(0);
    for (double offset : offsets)
      list.push_back(
          {{"sound", i}, {"name", files[i].lexically_relative(folder_).generic_string()}, {"timeOffset", offset}});
  }
  return {{"sounds", list}, {"fps", run_.document().framesPerSecond}};
}

ApiReply Session::soundFile(const std::map<std::string, std::string> &query) const {
  const auto files = sounds();
  const long n = whole(query, "sound", -1);
  if (n < 0 || static_cast<std::size_t>(n) >= files.size())
    throw ApiError(404, "no sound " + std::to_string(n) + " (the scene plays " + std::to_string(files.size()) + ")");
  std::string bytes;
  const std::string why = readRegularFile(files[static_cast<std::size_t>(n)], kMostSoundBytes, "a sound", bytes);
  if (!why.empty()) throw ApiError(404, files[static_cast<std::size_t>(n)].filename().string() + ": " + why);
  return {200, "application/octet-stream", std::move(bytes)};
}

}  // namespace zq::serve
