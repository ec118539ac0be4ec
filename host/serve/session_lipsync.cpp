// Lip-sync from a sound of the scene's folder, as the page offers it on an item with a
// morph mixer: the recording's mouth shapes recognised by the lip-sync library (the one
// `zqhost lipsync` loads), then their keys written into the mixer's envelopes by the
// envelope service, which tells the mixer as the graph editor's edits do. The graph
// editor then shows the keyed envelopes, and the sound is served with the scene's own.
//
// Recognition takes about as long as the recording: it runs on a thread of its own,
// touching nothing of the host's, while the host thread answers the page on; only the
// keying, a moment's work, is done on the host thread. One lip-sync at a time.
#include <algorithm>
#include <cmath>
#include <limits>

#include "session.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/scene_path.hpp"
#include "zqhost/scene_sounds.hpp"
#ifdef ZQ_LIPSYNC
#include "lipsync_keys.hpp"
#include "lipsync_library.hpp"
#endif

namespace zq::serve {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char *kMixerServer = "ZQ_MorphMixer";
// The envelopes lip-sync keys: one per mouth shape, as `zqhost lipsync` names them.
constexpr const char *kShapeEnvelopes[] = {"Mouth/A", "Mouth/B", "Mouth/C", "Mouth/D", "Mouth/E",
                                           "Mouth/F", "Mouth/G", "Mouth/H", "Mouth/X"};
// A dialog is a line or a few of speech; the recogniser's grammar grows with it.
constexpr std::size_t kMostDialogBytes = 4096;
// As the page's sounds: a longer one is not the speech of a scene.
constexpr std::uintmax_t kMostSoundBytes = 256ull * 1024 * 1024;

#ifdef ZQ_LIPSYNC
constexpr bool kBuilt = true;
#else
constexpr bool kBuilt = false;
#endif

const json *optionalField(const json &body, const char *name) {
  return body.is_object() && body.contains(name) && !body[name].is_null() ? &body[name] : nullptr;
}

std::string text(const json &body, const char *name) {
  const json *v = optionalField(body, name);
  if (!v) throw ApiError(400, std::string("the request needs \"") + name + "\"");
  if (!v->is_string()) throw ApiError(400, std::string("\"") + name + "\" must be a text");
  return v->get<std::string>();
}

// The dialog, checked: none when absent or blank.
std::optional<std::string> dialog(const json &body) {
  const json *v = optionalField(body, "text");
  if (!v) return std::nullopt;
  if (!v->is_string()) throw ApiError(400, "\"text\", the dialog, must be a text");
  const std::string t = v->get<std::string>();
  if (t.size() > kMostDialogBytes)
    throw ApiError(400, "the dialog is at most " + std::to_string(kMostDialogBytes) + " bytes, this one is " +
                            std::to_string(t.size()));
  const auto control = std::find_if(t.begin(), t.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7f;
  });
  if (control != t.end())
    throw ApiError(400, "the dialog may hold no control character (byte " +
                            std::to_string(static_cast<unsigned char>(*control)) + ")");
  if (t.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return t;
}

std::string replaced(std::string text, const std::string &what, const std::string &with) {
  if (what.empty()) return text;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// The sound files of the scene's folder and the folders in it, a few levels down, for the
// page's chooser: bounded, so that a folder of many files costs no more than a page of
// them. Links are not followed.
json Session::folderSounds() const {
  constexpr int kDepth = 3;
  constexpr std::size_t kMost = 500;
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator() && names.size() < kMost; it.increment(ec)) {
    if (it.depth() >= kDepth) it.disable_recursion_pending();
    std::error_code e;
    if (it->is_regular_file(e) && !it->is_symlink(e) && soundName(it->path().filename().string()))
      names.push_back(it->path().lexically_relative(folder_).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<ApiReply> Session::lipsyncRequest(const ApiRequest &r) {
  if (r.method == "GET") {
    json running = nullptr;
    if (lipsync_)
      running = {{"item", lipsync_->item}, {"sound", lipsync_->sound.lexically_relative(folder_).generic_string()}};
    return ApiReply::json(
        {{"built", kBuilt}, {"running", running}, {"shapes", kShapeEnvelopes}, {"sounds", folderSounds()}});
  }
  startLipsync(r.body);
  return std::nullopt;  // answered once the keys are in
}

void Session::startLipsync(const json &body) {
  if (!kBuilt) throw ApiError(501, "this zqhost was built without lip-sync (ZQ_LIPSYNC off)");
  if (lipsync_) throw ApiError(409, "a lip-sync of \"" + lipsync_->item + "\" is being made: wait for it to end");
  // The item and its mixer, and every shape's envelope there: a fault is found before
  // the recogniser's work.
  const std::string itemName = text(body, "item");
  const auto &doc = run_.document();
  const auto item = std::find_if(doc.items.begin(), doc.items.end(), [&](const auto &i) { return i.name == itemName; });
  if (item == doc.items.end()) throw ApiError(404, "no item named " + shown(itemName));
  const std::size_t index = static_cast<std::size_t>(item - doc.items.begin());
  const auto views = run_.instances();
  const auto mixer = std::find_if(views.begin(), views.end(), [&](const auto &v) {
    return v.serverName == kMixerServer && v.path.list() == ScenePath::List::ItemPlugins && v.path.item() == index;
  });
  if (mixer == views.end())
    throw ApiError(400, "item " + shown(itemName) + " has no " + kMixerServer + " to key the mouth on");
  auto &envs = host_.set<EnvelopeServices>();
  const ZqChanGroupID group = envs.itemGroup(run_.itemId(index));
  for (const char *path : kShapeEnvelopes)
    if (!envs.findEnvelopePath(group, path)) {
      std::string there;
      for (const auto &p : envs.envelopePaths(group)) there += (there.empty() ? "" : ", ") + p;
      throw ApiError(400, "item " + shown(itemName) + "'s mixer has no envelope \"" + path +
                              "\": lip-sync keys the nine mouth shapes, Mouth/A to Mouth/X, each a morph of the item "
                              "(its envelopes: " +
                              (there.empty() ? "none" : there) + ")");
    }
  // The sound: a file of the scene's folder, as any file the page names.
  const std::string name = text(body, "sound");
  const fs::path sound = fileInFolder(name);
  std::error_code ec;
  if (!fs::is_regular_file(sound, ec)) throw ApiError(404, shown(name) + " is not a file of the scene's folder");
  if (!soundName(sound.filename().string()))
    throw ApiError(400, shown(name) +
                            " is not a sound file: expected one of the endings libsndfile reads (.wav, "
                            ".flac, .ogg, ...)");
  if (const auto size = fs::file_size(sound, ec); ec || size > kMostSoundBytes)
    throw ApiError(400,
                   shown(name) + ": a sound to lip-sync is at most " + std::to_string(kMostSoundBytes >> 20) + " MB");
  const std::optional<std::string> words = dialog(body);

  lipsync_.emplace(LipsyncJob{});  // moved in: clang 14 cannot make a nested type with member initializers in place
  LipsyncJob &job = *lipsync_;
  job.item = itemName;
  job.where = mixer->where;
  job.sound = sound;
  job.respond = *respond_;
#ifdef ZQ_LIPSYNC
  const double fps = doc.framesPerSecond;
  job.worker = std::thread([this, &job, words, fps] {
    std::string why;
    if (!lipsyncEntry_) lipsyncEntry_ = lipsync::lipsyncEntry(lipsync::kKeysEntryName, why);
    if (auto entry = reinterpret_cast<lipsync::LipsyncKeysEntry>(lipsyncEntry_)) {
      entry(
          job.sound.c_str(), words ? words->c_str() : nullptr, fps,
          [](void *data, const char *answer, std::size_t size) {
            static_cast<std::string *>(data)->assign(answer, size);
          },
          &job.answer);
    } else {
      job.answer = json{{"error", "lip-sync could not be loaded: " + why}}.dump();
    }
    if (!queue_.post([this] { finishLipsync(); })) job.respond(ApiReply::error(503, "the host is stopping"));
  });
#endif
}

void Session::finishLipsync() {
  if (!lipsync_) return;
  // No module may hear its envelopes change inside its own call.
  if (!modals_.empty()) {
    lipsync_->parked = true;
    return;
  }
  if (lipsync_->worker.joinable()) lipsync_->worker.join();
  const Respond respond = lipsync_->respond;
  ApiReply reply;
  try {
    reply = ApiReply::json(keyLipsync(*lipsync_));
  } catch (const ApiError &e) {
    reply = ApiReply::error(e.status, e.what());
  } catch (const std::exception &e) {
    reply = ApiReply::error(500, e.what());
  }
  lipsync_.reset();
  respond(reply);
}

json Session::keyLipsync(const LipsyncJob &job) {
  const std::string sound = job.sound.lexically_relative(folder_).generic_string();
  const json answer = json::parse(job.answer, nullptr, false);
  if (!answer.is_object()) throw ApiError(500, "lip-sync gave no answer one can read");
  // The library names the sound by its whole path; the page knows it by its place in the
  // folder.
  if (answer.contains("error"))
    throw ApiError(422, replaced(answer.value("error", std::string("lip-sync failed")), job.sound.string(), sound));
  // The scene may have changed while the sound was recognised: the mixer and its
  // envelopes are found again, and every one before any key is written.
  const auto views = run_.instances();
  const auto mixer = std::find_if(views.begin(), views.end(), [&](const auto &v) { return v.where == job.where; });
  if (mixer == views.end()) throw ApiError(410, "the mixer of " + shown(job.item) + " is gone");
  auto &envs = host_.set<EnvelopeServices>();
  const ZqChanGroupID top = envs.itemGroup(run_.itemId(mixer->path.item()));
  struct Keyed {
    ZqEnvelopeID envelope;
    std::string path;
    std::vector<EnvelopeKey> keys;
  };
  std::vector<Keyed> keyed;
  for (const auto &[path, keys] : answer.at("envelopes").items()) {
    const auto envelope = envs.findEnvelopePath(top, path);
    if (!envelope) throw ApiError(410, "the envelope " + path + " of " + shown(job.item) + "'s mixer is gone");
    std::vector<EnvelopeKey> list;
    for (const auto &k : keys) list.push_back({k.at(0).get<double>(), k.at(1).get<double>()});
    keyed.push_back({*envelope, path, std::move(list)});
  }
  const std::size_t updatesBefore = host_.updates().count();
  const std::uint64_t eventsBefore = envs.eventsCalled();
  json envelopes = json::array();
  for (const auto &k : keyed) {
    if (!envs.userReplaceKeys(k.envelope, k.keys))
      throw ApiError(500, "lip-sync gave keys the envelope service refused (not in increasing time)");
    envelopes.push_back({{"path", k.path}, {"keys", k.keys.size()}});
  }
  // The graph editor shows the group the shapes' envelopes are in, as the mixer's own
  // button shows a morph group.
  if (!keyed.empty())
    if (const auto info = envs.envelope(keyed.front().envelope)) {
      graph_ = info->group;
      ++graphRequests_;
    }
  // The keys play with the speech they were made from, in the page and in what Save
  // writes, though no instance of the scene reads it.
  if (SceneDocument saved = savedScene(); addToSoundtrack(saved, job.sound)) soundtrack_ = saved.soundtrack;
  json updates = updatesSince(updatesBefore);
  refresh();
  forgetPlot();
  autosave();
  return {{"item", job.item},
          {"sound", sound},
          {"aligned", answer.value("aligned", false)},
          {"guessed", answer.value("guessed", json::array())},
          {"warnings", answer.value("warnings", json::array())},
          {"envelopes", std::move(envelopes)},
          {"events", envs.eventsCalled() - eventsBefore},
          {"updates", std::move(updates)},
          {"graph", graphState()}};
}

void Session::stopLipsync() {
  if (!lipsync_) return;
  if (lipsync_->worker.joinable()) lipsync_->worker.join();
  lipsync_->respond(ApiReply::error(503, "the host is stopping"));
  lipsync_.reset();
}

}  // namespace zq::serve
