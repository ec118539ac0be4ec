#include "session.hpp"

#include <algorithm>
#include <cmath>

#include "zqhost/command.hpp"
#include "zqhost/scene_path.hpp"
#include "zqhost/scene_write.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/handler.hpp"
#include "zqhost/image.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/panels.hpp"

namespace zq::serve {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json &field(const json &body, const char *name) {
  if (!body.is_object() || !body.contains(name)) throw ApiError(400, std::string("the request needs \"") + name + "\"");
  return body[name];
}

std::string textField(const json &body, const char *name) {
  const json &v = field(body, name);
  if (!v.is_string()) throw ApiError(400, std::string("\"") + name + "\" must be a text");
  return v.get<std::string>();
}

std::int64_t intField(const json &body, const char *name) {
  const json &v = field(body, name);
  if (!v.is_number_integer()) throw ApiError(400, std::string("\"") + name + "\" must be a whole number");
  return v.get<std::int64_t>();
}

}  // namespace

Session::Session(Host &host, SceneRun &run, fs::path scene, HostQueue &queue)
    : host_(host), run_(run), scene_(fs::absolute(scene)), folder_(fs::weakly_canonical(scene_.parent_path())),
      queue_(queue) {
  host_.set<FileRequests>().setAnswerSource([this](const FileRequestSeen &seen) { return askPerson(seen); });
  goTo(run_.document().firstFrame);
}

Session::~Session() {
  host_.set<FileRequests>().setAnswerSource({});
  auto &xpanels = host_.set<XPanelServices>();
  for (auto &[id, p] : panels_)
    if (p.kind == PanelKind::Value && xpanels.live(p.xpanel)) xpanels.destroy(p.xpanel);
}

void Session::handle(const ApiRequest &request, const Respond &respond) {
  const Respond *outer = respond_;
  respond_ = &respond;
  try {
    respond(answer(request));
  } catch (const ApiError &e) {
    respond(ApiReply::error(e.status, e.what()));
  } catch (const HostError &e) {
    respond(ApiReply::error(400, e.what()));
  } catch (const std::exception &e) {
    respond(ApiReply::error(500, e.what()));
  }
  respond_ = outer;
}

ApiReply Session::answer(const ApiRequest &r) {
  if (!modals_.empty()) refuseDuringModal(r);
  const bool post = r.method == "POST";
  if (!post) {
    if (r.path == "/api/state") return ApiReply::json(state());
    if (r.path == "/api/frame.png") return {200, "image/png", png_};
    if (r.path == "/api/plot.svg") return {200, "image/svg+xml", plot()};
    if (r.path == "/api/files") return ApiReply::json(json{{"files", files()}});
    if (r.path == "/api/panel") {
      const auto id = r.query.count("id") ? r.query.at("id") : std::string();
      return ApiReply::json(panelReply(panel(json{{"panel", std::atoi(id.c_str())}})));
    }
    if (r.path == "/api/image") return imagePng(r.query.count("id") ? r.query.at("id") : "");
    throw ApiError(404, "no such request: GET " + r.path);
  }
  json reply;
  if (r.path == "/api/frame") {
    goTo(static_cast<std::int32_t>(std::clamp<std::int64_t>(intField(r.body, "frame"), INT32_MIN, INT32_MAX)));
    return ApiReply::json(state());
  }
  if (r.path == "/api/filerequest") return ApiReply::json(answerFileRequest(r.body));
  if (r.path == "/api/save") {
    const std::string name = r.body.is_object() && r.body.contains("name") ? textField(r.body, "name") : "";
    return ApiReply::json(save(name));
  }
  if (r.path == "/api/panel/open") reply = openPanel(textField(r.body, "where"));
  else if (r.path == "/api/panel/drive") reply = drive(panel(r.body), r.body);
  else if (r.path == "/api/panel/set") reply = setValue(panel(r.body), r.body);
  else if (r.path == "/api/panel/press") reply = pressValue(panel(r.body), r.body);
  else if (r.path == "/api/panel/close") reply = closePanel(panel(r.body));
  else throw ApiError(404, "no such request: POST " + r.path);
  return ApiReply::json(reply);
}

void Session::refuseDuringModal(const ApiRequest &r) const {
  const Modal &m = *modals_.back();
  // The plot is drawn by evaluating every frame, which no module may see inside its own
  // call; one already drawn is shown.
  if (r.method == "GET" && (r.path != "/api/plot.svg" || plot_)) return;
  if (m.kind == Modal::FileRequest) {
    if (r.path == "/api/filerequest") return;
    throw ApiError(409, "a file request (\"" + m.request.title + "\") waits for its answer: choose a file or cancel first");
  }
  if (r.path.rfind("/api/panel/", 0) == 0 && r.path != "/api/panel/open" && r.body.is_object() &&
      r.body.contains("panel") && r.body["panel"] == m.panel)
    return;
  throw ApiError(409, "the panel \"" + host_.set<PanelServices>().title(panels_.at(m.panel).options) +
                          "\" is open: close it first");
}

void Session::runModal(Modal &modal) {
  modals_.push_back(&modal);
  const Respond *outer = respond_;
  while (!modal.done && !queue_.stopped()) queue_.runNext(std::chrono::milliseconds(100));
  respond_ = outer;
  modals_.pop_back();
}

json Session::state() {
  forgetClosed();
  const auto &doc = run_.document();
  json items = json::array(), filters = json::array();
  for (const auto &it : doc.items) items.push_back({{"name", it.name}, {"kind", toString(it.kind)}, {"plugins", json::array()}});
  for (const auto &v : run_.instances()) {
    const char *text = v.handler->describe();
    const std::string iface = interfaceClassOf(v.className);
    json p = {{"where", v.where},
              {"server", v.serverName},
              {"class", v.className},
              {"describe", text ? text : ""},
              {"panel", !iface.empty() && v.module->find(iface, v.serverName) != nullptr}};
    const ScenePath &at = v.path;
    const std::size_t i = at.item(), c = at.channel();
    if (at.list() == ScenePath::List::ChannelPlugins && i < doc.items.size() && c < doc.items[i].channels.size())
      p["channel"] = doc.items[i].channels[c].name;
    if (at.onEnvelope()) p["envelope"] = at.envelope();  // a channel handler on an envelope
    if (at.list() != ScenePath::List::Filters && i < items.size()) items[i]["plugins"].push_back(p);
    else filters.push_back(p);
  }
  json open = json::array();
  for (const auto &[id, p] : panels_) open.push_back({{"panel", id}, {"where", p.where}});
  json modal = nullptr;
  if (!modals_.empty()) {
    const Modal &m = *modals_.back();
    if (m.kind == Modal::FileRequest) modal = {{"kind", "file"}, {"title", m.request.title}, {"files", files()}};
    else modal = {{"kind", "options"}, {"panel", m.panel}};
  }
  return {{"scene", scene_.filename().string()},
          {"fps", doc.framesPerSecond},
          {"first", doc.firstFrame},
          {"last", doc.lastFrame},
          {"frame", host_.scene().frame},
          {"version", version_},
          {"items", items},
          {"filters", filters},
          {"channels", channels()},
          {"panels", open},
          {"modal", modal}};
}

json Session::channels() const {
  json out = json::array();
  const auto &names = run_.channelNames();
  for (std::size_t c = 0; c < names.size() && c < frame_.channels.size(); ++c)
    out.push_back({{"name", names[c]}, {"value", frame_.channels[c]}});
  return out;
}

void Session::goTo(std::int32_t frame) {
  const auto &doc = run_.document();
  if (frame < doc.firstFrame || frame > doc.lastFrame)
    throw ApiError(400, "frame " + std::to_string(frame) + " is outside the scene (" + std::to_string(doc.firstFrame) +
                            " to " + std::to_string(doc.lastFrame) + ")");
  // As the person moving the time slider: the scene moves and every listener hears it.
  host_.set<CommandServices>().goToFrame(frame);
  refresh();
}

void Session::refresh() {
  const auto &doc = run_.document();
  const std::int32_t frame = std::clamp(host_.scene().frame, doc.firstFrame, doc.lastFrame);
  run_.evaluate(frame, frame_);
  png_ = encodePng(frame_.image);
  ++version_;
}

const std::string &Session::plot() {
  // Made again only after an edit: moving through the frames leaves the curves as they are.
  if (plot_) return *plot_;
  const auto &doc = run_.document();
  const std::int32_t current = host_.scene().frame;
  std::vector<std::int32_t> frames;
  std::vector<ChannelSeries> series;
  for (const auto &n : run_.channelNames()) series.push_back({n, {}});
  FrameResult r;
  // The channels alone: no frame of the plot is drawn, and the picture on screen stays
  // the current frame's.
  struct RenderOff {
    SceneRun &run;
    explicit RenderOff(SceneRun &r) : run(r) { run.setRender(false); }
    ~RenderOff() { run.setRender(true); }
  } renderOff(run_);
  for (std::int64_t f = doc.firstFrame; f <= doc.lastFrame; ++f) {
    run_.evaluate(static_cast<std::int32_t>(f), r);
    frames.push_back(static_cast<std::int32_t>(f));
    for (std::size_t c = 0; c < r.channels.size() && c < series.size(); ++c) series[c].values.push_back(r.channels[c]);
  }
  plot_ = channelSvg(frames, series);
  host_.set<CommandServices>().goToFrame(current);
  run_.evaluate(current, r);
  return *plot_;
}

json Session::files() const {
  json out = json::array();
  std::error_code ec;
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      // A link that leads out of the folder is not the folder's.
      const fs::path real = fs::weakly_canonical(it->path(), ec);
      const auto rel = real.lexically_relative(folder_);
      if (!ec && !rel.empty() && *rel.begin() != "..")
        names.push_back(it->path().lexically_relative(folder_).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  for (auto &n : names) out.push_back(n);
  return out;
}

fs::path Session::fileInFolder(const std::string &relative) const {
  const fs::path given(relative);
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(folder_ / given, ec);
  const auto rel = real.lexically_relative(folder_);
  if (relative.empty() || given.is_absolute() || ec || rel.empty() || *rel.begin() == ".." || rel == ".")
    throw ApiError(403, "\"" + relative + "\" is not a file of the scene's folder");
  return real;
}

json Session::save(const std::string &name) {
  fs::path out = scene_;
  if (!name.empty()) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.front() == '.' ||
        name.size() < 6 || name.substr(name.size() - 5) != ".json")
      throw ApiError(400, "save as \"" + name + "\": expected a file name ending in .json, in the scene's folder");
    out = fileInFolder(name);
  }
  SceneDocument doc = run_.save();
  for (const auto &[where, edits] : edits_)
    if (PluginDoc *pd = pluginAt(doc, where)) pd->panel.insert(pd->panel.end(), edits.begin(), edits.end());
  writeFileAtomically(out, toJson(doc, out.parent_path()).dump(2) + "\n");
  return {{"saved", out.lexically_relative(folder_).generic_string()}};
}

FileAnswer Session::askPerson(const FileRequestSeen &request) {
  Modal modal(Modal::FileRequest);
  modal.request = request;
  // The press that asked waits no longer: its reply tells the page to show the chooser.
  if (respond_)
    (*respond_)(ApiReply::json(
        {{"fileRequest", {{"title", request.title}, {"type", request.fileType}}}, {"files", files()}}));
  runModal(modal);
  return modal.answer.value_or(FileAnswer::cancel());
}

json Session::answerFileRequest(const json &body) {
  if (modals_.empty() || modals_.back()->kind != Modal::FileRequest)
    throw ApiError(409, "no file request waits for an answer");
  Modal &m = *modals_.back();
  if (body.is_object() && body.value("cancel", false)) {
    m.answer = FileAnswer::cancel();
  } else {
    const fs::path file = fileInFolder(textField(body, "file"));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw ApiError(404, "\"" + textField(body, "file") + "\" is not a file of the scene's folder");
    m.answer = FileAnswer::choose(file.string());
  }
  m.done = true;
  return {{"answered", true}};
}

}  // namespace zq::serve
