// The host's graph editor as the page shows it: the channel group a module handed to
// "Animation Envelopes" slot 8, its envelopes as curves over the scene's time with their
// keys, and the person's edits of those keys. Every edit is made by the envelope service,
// which calls the envelope's event callback as it does for a module's own key: the module
// hears it and asks the host to update, as in the host's own editor. Also the channel
// plot's values, for the page to show under the mouse.
#include <algorithm>
#include <cmath>
#include <limits>

#include "session.hpp"
#include "zqhost/envelopes.hpp"

namespace zq::serve {

using nlohmann::json;

namespace {

// Points of a curve the page draws: every frame of a short scene, fewer of a long one.
constexpr std::int64_t kMostCurvePoints = 1000;

std::size_t indexField(const json &body, const char *name, std::size_t count, const std::string &of) {
  if (!body.is_object() || !body.contains(name) || !body[name].is_number_integer())
    throw ApiError(400, std::string("the request needs \"") + name + "\" as a whole number");
  const auto i = body[name].get<std::int64_t>();
  if (count == 0) throw ApiError(400, of + " has none to choose from, got \"" + name + "\" " + std::to_string(i));
  if (i < 0 || static_cast<std::uint64_t>(i) >= count)
    throw ApiError(400, std::string("\"") + name + "\" must be 0 to " + std::to_string(count - 1) + " (" + of +
                            " has " + std::to_string(count) + "), got " + std::to_string(i));
  return static_cast<std::size_t>(i);
}

double numberField(const json &body, const char *name) {
  if (!body.is_object() || !body.contains(name) || !body[name].is_number())
    throw ApiError(400, std::string("the request needs \"") + name + "\" as a number");
  const double v = body[name].get<double>();
  // A key's value is kept as a float by the modules that read it.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
    throw ApiError(400,
                   std::string("\"") + name + "\" must be a finite number within ±3.4e38, got " + body[name].dump());
  return v;
}

std::string seconds(double t) {
  json j = std::round(t * 1e6) / 1e6;
  return j.dump() + " s";
}

}  // namespace

void Session::watchGraphEditor() {
  auto &envs = host_.set<EnvelopeServices>();
  graphHookBefore_ = envs.onGraphEditor;
  envs.onGraphEditor = [this](const GraphEditorRequest &request, const std::string &name) {
    if (graphHookBefore_) graphHookBefore_(request, name);
    graph_ = request.group;
    ++graphRequests_;
  };
}

void Session::unwatchGraphEditor() { host_.set<EnvelopeServices>().onGraphEditor = graphHookBefore_; }

json Session::graphState() const {
  if (!graph_) return nullptr;
  const auto group = host_.set<EnvelopeServices>().group(graph_);
  if (!group) return {{"gone", true}, {"request", graphRequests_}};
  return {{"group", group->name}, {"request", graphRequests_}};
}

std::vector<std::pair<ZqEnvelopeID, std::string>> Session::graphEnvelopes() const {
  if (!graph_) throw ApiError(409, "the graph editor is not open: a panel's \"Graph Editor\" button opens it");
  auto &envs = host_.set<EnvelopeServices>();
  const auto top = envs.group(graph_);
  if (!top) throw ApiError(410, "the channel group the graph editor showed is gone");
  std::vector<std::pair<ZqEnvelopeID, std::string>> out;
  auto walk = [&](auto &self, ZqChanGroupID g, const std::string &prefix) -> void {
    const auto info = envs.group(g);
    if (!info) return;
    for (ZqEnvelopeID e : info->envelopes)
      if (const auto ei = envs.envelope(e)) out.emplace_back(e, prefix + ei->name);
    for (ZqChanGroupID child : info->groups)
      if (const auto ci = envs.group(child)) self(self, child, prefix + ci->name + "/");
  };
  walk(walk, graph_, top->name + "/");
  return out;
}

// The envelope's name among the scene's channels: the item whose group holds it, the
// groups below that, its own name.
std::string Session::envelopeChannel(ZqEnvelopeID envelope) const {
  auto &envs = host_.set<EnvelopeServices>();
  const auto info = envs.envelope(envelope);
  if (!info) return {};
  std::string name = info->name;
  for (ZqChanGroupID g = info->group; g;) {
    for (std::size_t i = 0; i < run_.document().items.size(); ++i)
      if (envs.itemGroup(run_.itemId(i)) == g) return run_.document().items[i].name + "/" + name;
    const auto group = envs.group(g);
    if (!group) break;
    name = group->name + "/" + name;
    g = group->parent;
  }
  return name;
}

json Session::graph() const {
  const auto list = graphEnvelopes();
  auto &envs = host_.set<EnvelopeServices>();
  const auto &doc = run_.document();
  const double fps = doc.framesPerSecond;
  const double start = doc.firstFrame / fps, end = doc.lastFrame / fps;
  const std::int64_t points =
      std::clamp<std::int64_t>(std::int64_t{doc.lastFrame} - doc.firstFrame + 1, 2, kMostCurvePoints);
  json envelopes = json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto &[id, path] = list[i];
    json keys = json::array(), curve = json::array();
    const auto info = envs.envelope(id);
    for (const auto &k : info->keys) keys.push_back({k.time, k.value});
    for (std::int64_t p = 0; p < points; ++p) {
      const double t = start + (end - start) * static_cast<double>(p) / static_cast<double>(points - 1);
      curve.push_back({t, envs.value(id, t)});
    }
    envelopes.push_back({{"envelope", i},
                         {"path", path},
                         {"channel", envelopeChannel(id)},
                         {"keys", std::move(keys)},
                         {"curve", std::move(curve)}});
  }
  return {{"group", envs.group(graph_)->name}, {"request", graphRequests_}, {"fps", fps},
          {"first", doc.firstFrame},           {"last", doc.lastFrame},     {"frame", host_.scene().frame},
          {"envelopes", std::move(envelopes)}};
}

json Session::editGraph(const std::string &action, const json &body) {
  const auto list = graphEnvelopes();
  auto &envs = host_.set<EnvelopeServices>();
  const std::size_t e = indexField(body, "envelope", list.size(), "the graph editor's group");
  const auto &[envelope, path] = list[e];
  const auto keys = envs.envelope(envelope)->keys;
  const std::size_t updatesBefore = host_.updates().count();
  if (action == "delete") {
    const std::size_t k = indexField(body, "key", keys.size(), path);
    envs.userDeleteKey(envelope, keys[k].time);
  } else {
    const auto &doc = run_.document();
    const double fps = doc.framesPerSecond;
    const double time = numberField(body, "time"), value = numberField(body, "value");
    const double start = doc.firstFrame / fps, end = doc.lastFrame / fps;
    if (time < start || time > end)
      throw ApiError(400, "a key's time must be within the scene (" + seconds(start) + " to " + seconds(end) +
                              "), got " + seconds(time));
    const bool moving = body.is_object() && body.contains("key");
    const std::size_t k = moving ? indexField(body, "key", keys.size(), path) : keys.size();
    // As a scene's keys are read: two keys never share a time.
    for (std::size_t j = 0; j < keys.size(); ++j)
      if (j != k && keys[j].time == time)
        throw ApiError(400, "expected keys in increasing time: " + path + " has a key at " + seconds(time) +
                                " already (key " + std::to_string(j) + ")");
    if (moving)
      envs.userMoveKey(envelope, keys[k].time, time, value);
    else
      envs.userSetKey(envelope, time, value);
  }
  json updates = updatesSince(updatesBefore);
  // The frame evaluated again, as after a panel's edit: the instances hear the time at it
  // and their panels show the keys as they are now (the mixer's key markers).
  refresh();
  forgetPlot();
  autosave();
  return {{"graph", graph()}, {"updates", std::move(updates)}};
}

json Session::updatesSince(std::size_t before) const {
  json updates = json::array();
  const auto instances = run_.instances();
  const auto &notices = host_.updates().all();
  for (std::size_t n = before; n < notices.size(); ++n) {
    const auto v = std::find_if(instances.begin(), instances.end(),
                                [&](const auto &x) { return x.instance == notices[n].instance; });
    updates.push_back({{"class", notices[n].className}, {"where", v == instances.end() ? "" : v->where}});
  }
  return updates;
}

std::optional<ApiReply> Session::graphRequest(const ApiRequest &r) {
  if (r.method == "GET" && r.path == "/api/graph") return ApiReply::json(graph());
  if (r.method == "GET" && r.path == "/api/plot/values") {
    if (!plotValues_) throw ApiError(409, "the channel plot is being drawn: its values come with it");
    return ApiReply::json(*plotValues_);
  }
  if (r.method != "POST") return std::nullopt;
  if (r.path == "/api/graph/key") return ApiReply::json(editGraph("key", r.body));
  if (r.path == "/api/graph/delete") return ApiReply::json(editGraph("delete", r.body));
  if (r.path == "/api/graph/close") {
    graph_ = nullptr;
    return ApiReply::json({{"closed", true}});
  }
  return std::nullopt;
}

json Session::plotValues(const std::vector<std::int32_t> &frames, const std::vector<ChannelSeries> &series) {
  json channels = json::array();
  for (const auto &s : series) channels.push_back({{"name", s.name}, {"values", s.values}});
  return {{"frames", frames}, {"channels", std::move(channels)}};
}

}  // namespace zq::serve
