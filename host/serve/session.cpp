/*
 * Answers the page's requests against one running scene: it moves through frames, lists and opens
 * files, passes panel actions on, draws the channel plot and saves the scene. A request enters at
 * handle(), is sent on by answer(), and gets its reply at once or later through a kept callback.
 * When a module asks for something in the middle of a call, runModal() keeps running the same
 * queue inside that call, so handle() can be entered again, and refuseDuringModal() decides what
 * may run meanwhile. Long plots are cut into steps posted to that queue and wait while a modal is
 * open.
 */
#include "session.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <sndfile.h>

#include "zqhost/command.hpp"
#include "zqhost/crash_report.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/handler.hpp"
#include "zqhost/image.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/scene_path.hpp"
#include "zqhost/scene_write.hpp"
#include "zqhost/textures.hpp"

namespace zq::serve {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The reference points into the caller's body and lives only as long as it does. A body that is
// not an object is refused like one that lacks the name, so callers need no check of their own
// first.
const json &field(const json &body, const char *name) {
  if (!body.is_object() || !body.contains(name)) throw ApiError(400, std::string("the request needs \"") + name + "\"");
  return body[name];
}

std::string textField(const json &body, const char *name) {
  const json &v = field(body, name);
  if (!v.is_string()) throw ApiError(400, std::string("\"") + name + "\" must be a text");
  return v.get<std::string>();
}

}  // namespace

// A text as a message shows it: quoted, control characters and bytes that are not UTF-8
// escaped, and cut to a length one can read.
std::string shown(const std::string &text) {
  constexpr std::size_t kMost = 60;
  std::string cut = text.size() > kMost ? text.substr(0, kMost) : text;
  // The cut counts bytes and may split a multi-byte character; the replace handler turns such a
  // remnant into a replacement mark, where the default handler would throw.
  std::string out = json(cut).dump(-1, ' ', true, json::error_handler_t::replace);
  // The last character of the dump is the closing quote, so the ellipsis goes in just before it.
  if (cut.size() < text.size()) out.insert(out.size() - 1, "…");
  return out;
}

namespace {

// The file name endings of the sound formats libsndfile reads, lower case.
const std::set<std::string> &soundEndings() {
  // Built on the first call and kept, so libsndfile is asked for its list once.
  static const std::set<std::string> endings = [] {
    std::set<std::string> out;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      info.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
        out.insert(info.extension);
    }
    // Names other than the format's own that its files commonly go by.
    for (const char *more : {"aif", "aiff", "oga", "opus"}) out.insert(more);
    return out;
  }();
  return endings;
}

}  // namespace

// Judges by the name alone, without opening the file: "Take.WAV" gives the ending "wav", and a
// name with no dot is no sound.
bool soundName(const std::string &name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ending = name.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, which bytes above 127 would be where
  // char is signed; hence the cast through unsigned char.
  for (auto &c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return soundEndings().count(ending) > 0;
}

// folder_ and autosave_ are computed from scene_ and folder_, and members are initialised in the
// order the class declares them, so that order must stay scene_, folder_, autosave_. A scene
// shot.json gets shot.autosave.json beside it. folder_ has its links resolved because the later
// path checks compare against it.
Session::Session(Host &host, SceneRun &run, fs::path scene, HostQueue &queue)
    : host_(host),
      run_(run),
      scene_(fs::absolute(scene)),
      folder_(fs::weakly_canonical(scene_.parent_path())),
      autosave_(folder_ / (scene_.stem().string() + ".autosave.json")),
      queue_(queue),
      soundtrack_(run.document().soundtrack) {
  host_.set<FileRequests>().setAnswerSource([this](const FileRequestSeen &seen) { return askPerson(seen); });
  openingsSeen_ = host_.set<TextureEditorServices>().openings().size();
  watchGraphEditor();
  // Evaluates the first frame now, so that the picture and the channel values exist before a
  // request asks for them.
  goTo(run_.document().firstFrame);
}

// Takes back what the constructor handed to the host: the answer source captures this and must not
// outlive the session. Value panels are destroyed only if the host still has them.
Session::~Session() {
  // A clean stop: what the autosave kept is the person's to save or to drop, as they chose.
  std::error_code ec;
  if (autosaved_) fs::remove(autosave_, ec);
  host_.set<FileRequests>().setAnswerSource({});
  unwatchGraphEditor();
  stopLipsync();
  auto &xpanels = host_.set<XPanelServices>();
  for (auto &[id, p] : panels_)
    if (p.kind == PanelKind::Value && xpanels.live(p.xpanel)) xpanels.destroy(p.xpanel);
}

// Can be entered again from inside itself, when a module's call opens a modal and runModal() takes
// further requests. The callback of the outer request is therefore kept in a local and put back at
// the end. An ApiError carries its own status, a HostError becomes 400 and other standard
// exceptions 500.
void Session::handle(const ApiRequest &request, const Respond &respond) {
  const Respond *outer = respond_;
  respond_ = &respond;
  try {
    auto reply = answer(request);
    // After a panel's action the scene as it now stands is kept beside it, so that the
    // edits outlive a module that crashes later.
    if (request.method == "POST" && ((request.path.rfind("/api/panel/", 0) == 0 && request.path != "/api/panel/open") ||
                                     request.path == "/api/texture/set"))
      autosave();
    // No reply here means that another holder of the callback answers later, as the plot job does.
    // If the module asked for a file during the call, askPerson() has already used this callback
    // once by the time this line is reached. The autosave comes first, so a failed write is
    // reported as this request's error.
    if (reply) respond(*reply);
  } catch (const ApiError &e) {
    respond(ApiReply::error(e.status, e.what()));
  } catch (const HostError &e) {
    respond(ApiReply::error(400, e.what()));
  } catch (const std::exception &e) {
    respond(ApiReply::error(500, e.what()));
  }
  respond_ = outer;
}

// An empty result means the reply comes later. The modal check stands before all dispatch, so no
// handler below needs to repeat it. A method other than POST is treated as a GET.
std::optional<ApiReply> Session::answer(const ApiRequest &r) {
  if (!modals_.empty()) refuseDuringModal(r);
  if (r.path == "/api/texture" || r.path.rfind("/api/texture/", 0) == 0) return textureRequest(r);
  if (auto reply = graphRequest(r)) return reply;
  if (r.path == "/api/lipsync") return lipsyncRequest(r);
  const bool post = r.method == "POST";
  if (!post) {
    if (r.path == "/api/state") return ApiReply::json(state());
    if (r.path == "/api/frame.png") return ApiReply{200, "image/png", png_};
    if (r.path == "/api/plot.svg") {
      if (plot_) return ApiReply{200, "image/svg+xml", *plot_};
      // The plot is not ready, so the callback itself is handed over; handle() has set respond_
      // for the length of this call.
      askPlot(*respond_);
      return std::nullopt;
    }
    if (r.path == "/api/files") {
      const auto from = r.query.count("from") ? std::strtoull(r.query.at("from").c_str(), nullptr, 10) : 0;
      return ApiReply::json(files(r.query.count("folder") ? r.query.at("folder") : "", from));
    }
    if (r.path == "/api/panel") {
      const auto id = r.query.count("id") ? r.query.at("id") : std::string();
      // The id is wrapped as a request body so that GET finds its panel by the same lookup as the
      // POST actions. An id that is missing or not a number becomes 0.
      return ApiReply::json(panelReply(panel(json{{"panel", std::atoi(id.c_str())}})));
    }
    if (r.path == "/api/view") return ApiReply::json(view());
    if (r.path == "/api/positions") return positions(r.query);
    if (r.path == "/api/sounds") return ApiReply::json(soundList());
    if (r.path == "/api/sound") return soundFile(r.query);
    if (r.path == "/api/image") return imagePng(r.query.count("id") ? r.query.at("id") : "");
    throw ApiError(404, "no such request: GET " + r.path);
  }
  json reply;
  if (r.path == "/api/frame") {
    goTo(frameField(r.body));
    return ApiReply::json(state());
  }
  if (r.path == "/api/filerequest") return ApiReply::json(answerFileRequest(r.body));
  if (r.path == "/api/save") {
    const std::string name = r.body.is_object() && r.body.contains("name") ? textField(r.body, "name") : "";
    // Fetched as json rather than bool, so that a value of the wrong type reaches the check below
    // and gets a 400 instead of a conversion error, which handle() would report as 500.
    const json overwrite = r.body.is_object() ? r.body.value("overwrite", json(false)) : json(false);
    if (!overwrite.is_boolean()) throw ApiError(400, "\"overwrite\" must be true or false");
    return ApiReply::json(save(name, overwrite.get<bool>()));
  }
  if (r.path == "/api/panel/open")
    reply = openPanel(textField(r.body, "where"));
  else if (r.path == "/api/panel/drive")
    reply = drive(panel(r.body), r.body);
  else if (r.path == "/api/panel/set")
    reply = setValue(panel(r.body), r.body);
  else if (r.path == "/api/panel/press")
    reply = pressValue(panel(r.body), r.body);
  else if (r.path == "/api/panel/close")
    reply = closePanel(panel(r.body));
  else
    throw ApiError(404, "no such request: POST " + r.path);
  return ApiReply::json(reply);
}

// Returning lets the request through; refusing means throwing a 409. Only the innermost modal
// decides what it waits for, but whether a module is busy is asked of the whole stack through
// inCall().
void Session::refuseDuringModal(const ApiRequest &r) const {
  const Modal &m = *modals_.back();
  // The plot and the positions ahead are made by evaluating frames, which no module may
  // see inside its own call; a plot already drawn is shown.
  if (r.method == "GET" && (r.path != "/api/plot.svg" || plot_) && r.path != "/api/positions") return;
  if (m.kind == Modal::FileRequest) {
    if (r.path == "/api/filerequest") return;
    throw ApiError(409,
                   "a file request (\"" + m.request.title + "\") waits for its answer: choose a file or cancel first");
  }
  const bool panelAction = r.path.rfind("/api/panel/", 0) == 0 && r.path != "/api/panel/open";
  const json *panelId = panelAction && r.body.is_object() && r.body.contains("panel") ? &r.body["panel"] : nullptr;
  // The panel that holds the call open must stay usable, or it could never be closed and
  // runModal() would not end.
  if (panelId && *panelId == m.panel) return;
  // The host's texture editor: its events reach the module at any time, also from inside
  // the panel that opened it.
  if (r.path.rfind("/api/texture/", 0) == 0) return;
  // Another module's panel: that module is in no call now and may take one.
  if (r.path == "/api/panel/open" && r.body.is_object() && r.body.contains("where") && r.body["where"].is_string()) {
    // One open already is shown as it is, with no call.
    if (std::any_of(panels_.begin(), panels_.end(), [&](const auto &p) { return p.second.where == r.body["where"]; }))
      return;
    const auto views = run_.instances();
    const auto view =
        std::find_if(views.begin(), views.end(), [&](const auto &v) { return v.where == r.body["where"]; });
    // A view is refused only when its module is somewhere on the modal stack, not merely when some
    // modal is open.
    if (view == views.end() || !inCall(view->module)) return;  // an unknown one is refused as ever
  }
  // An id that names no open panel passes too, so that the usual lookup gives the error. An open
  // one passes if it is not modal itself and its module is in no call.
  if (panelId && panelId->is_number_integer())
    if (const auto p = panels_.find(panelId->get<int>());
        p == panels_.end() || (!p->second.modal && !inCall(p->second.module)))
      return;
  throw ApiError(409, modalRefusal(r));
}

// Looks at every open modal, since an outer call is still unfinished while an inner one runs. A
// null module counts as not in a call.
bool Session::inCall(const Module *module) const {
  return module && std::any_of(modals_.begin(), modals_.end(), [&](const Modal *m) { return m->module == module; });
}

// Valid only while the innermost modal is a panel: it looks up that modal's panel with at(), which
// throws for an unknown id. File requests are refused earlier, with their own text.
std::string Session::modalRefusal(const ApiRequest &r) const {
  const Modal &m = *modals_.back();
  const OpenPanel &open = panels_.at(m.panel);
  const std::string title = "the panel \"" + host_.set<PanelServices>().title(open.options) + "\"";
  const std::string module = m.module ? " (" + m.module->path().stem().string() + ")" : "";
  const std::string inside = title + " is open inside a call of its module" + module;
  if (r.path.rfind("/api/panel/", 0) == 0)
    return inside + ", which takes no other call until the panel is closed: close it first";
  if (r.path == "/api/frame" || r.path == "/api/save" || r.method == "GET")
    return inside + ": no frame is evaluated, nor the scene saved, until it is closed: close it first";
  return inside + ": close it first";
}

// Blocks the module's call while still serving the queue on the same thread, until the modal is
// done or the queue stops. The wait is limited to 100 ms so that a stop is noticed without a new
// request. The modal belongs to the caller, and only its address is on the stack. After a stop,
// done may still be false, so callers need a fallback.
void Session::runModal(Modal &modal) {
  modals_.push_back(&modal);
  const Respond *outer = respond_;
  while (!modal.done && !queue_.stopped()) queue_.runNext(std::chrono::milliseconds(100));
  // The requests served in the loop had callbacks of their own; the interrupted request gets its
  // own back.
  respond_ = outer;
  modals_.pop_back();
  // Parked work resumes only when the last modal has closed; with an outer one still open, a
  // module would again see frames evaluated inside its call. It is posted rather than run here,
  // because the module's call has not returned yet.
  if (modals_.empty() && plotJob_ && plotJob_->parked) {
    plotJob_->parked = false;
    postPlotStep();
  }
  if (modals_.empty() && lipsync_ && lipsync_->parked) {
    lipsync_->parked = false;
    if (!queue_.post([this] { finishLipsync(); })) stopLipsync();
  }
}

// Clears closed panels and notes texture editors first, so the lists built below match what the
// host has now.
json Session::state() {
  forgetClosed();
  noticeTextureEditors();
  const auto &doc = run_.document();
  json items = json::array(), filters = json::array();
  for (const auto &it : doc.items)
    items.push_back({{"name", it.name}, {"kind", toString(it.kind)}, {"plugins", json::array()}});
  for (const auto &v : run_.instances()) {
    const char *text = v.handler->describe();
    const std::string iface = interfaceClassOf(v.className);
    json p = {{"where", v.where},
              {"server", v.serverName},
              {"class", v.className},
              {"describe", text ? text : ""},
              {"panel", !iface.empty() && v.module->find(iface, v.serverName) != nullptr}};
    const ScenePath &at = v.path;
    // The path's indexes are checked against the document before use, since a path of another kind
    // need not name an item or channel.
    const std::size_t i = at.item(), c = at.channel();
    if (at.list() == ScenePath::List::ChannelPlugins && i < doc.items.size() && c < doc.items[i].channels.size())
      p["channel"] = doc.items[i].channels[c].name;
    if (at.onEnvelope()) p["envelope"] = at.envelope();  // a channel handler on an envelope
    if (at.list() != ScenePath::List::Filters && i < items.size())
      items[i]["plugins"].push_back(p);
    else
      filters.push_back(p);
  }
  json open = json::array();
  for (const auto &[id, p] : panels_) open.push_back({{"panel", id}, {"where", p.where}});
  json modal = nullptr;
  if (!modals_.empty()) {
    const Modal &m = *modals_.back();
    if (m.kind == Modal::FileRequest)
      modal = {{"kind", "file"}, {"title", m.request.title}, {"type", m.request.fileType}};
    else
      modal = {{"kind", "options"},
               {"panel", m.panel},
               {"title", host_.set<PanelServices>().title(panels_.at(m.panel).options)},
               {"where", panels_.at(m.panel).where}};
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
          {"textures", textureEditorList()},
          {"graph", graphState()},
          {"modal", modal}};
}

json Session::channels() const {
  json out = json::array();
  // Names and values come from different places, so the loop stops at the shorter of the two.
  const auto &names = run_.channelNames();
  for (std::size_t c = 0; c < names.size() && c < frame_.channels.size(); ++c)
    out.push_back({{"name", names[c]}, {"value", frame_.channels[c]}});
  return out;
}

std::int32_t Session::frameField(const json &body) const {
  const json &v = field(body, "frame");
  const auto &doc = run_.document();
  const std::string scene = " (" + std::to_string(doc.firstFrame) + " to " + std::to_string(doc.lastFrame) + ")";
  // Large unsigned values must be caught before the signed read below: 18446744073709551615 would
  // turn into -1 there and pass the range check.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
    throw ApiError(400, "frame " + v.dump() + " is outside the scene" + scene);
  if (v.is_number_integer()) {
    const std::int64_t f = v.get<std::int64_t>();
    if (f < INT32_MIN || f > INT32_MAX) throw ApiError(400, "frame " + v.dump() + " is outside the scene" + scene);
    return static_cast<std::int32_t>(f);
  }
  throw ApiError(400, "\"frame\" must be a whole number, got " + v.dump());
}

// The range is checked before the host moves, so a refused frame leaves the scene, the picture and
// version_ untouched.
void Session::goTo(std::int32_t frame) {
  const auto &doc = run_.document();
  if (frame < doc.firstFrame || frame > doc.lastFrame)
    throw ApiError(400, "frame " + std::to_string(frame) + " is outside the scene (" + std::to_string(doc.firstFrame) +
                            " to " + std::to_string(doc.lastFrame) + ")");
  // As the person moving the time slider: the scene moves and every listener hears it.
  host_.set<CommandServices>().goToFrame(frame);
  refresh();
}

// Brings frame_, png_ and version_ up to date together; code that changes what the current frame
// shows must come through here. The clamp needs firstFrame to be no later than lastFrame.
void Session::refresh() {
  const auto &doc = run_.document();
  const std::int32_t frame = std::clamp(host_.scene().frame, doc.firstFrame, doc.lastFrame);
  run_.evaluate(frame, frame_);
  png_ = encodePng(frame_.image);
  ++version_;
}

namespace {

// The frames a plot samples: every one of a short scene, and of a long one as many as
// the plot can show, spread evenly from the first to the last.
constexpr std::int64_t kPlotFrames = 2000;

std::vector<std::int32_t> plotFrames(std::int32_t first, std::int32_t last) {
  // Counted in 64 bits, as the distance between two 32-bit frames can exceed 32 bits. A range that
  // ends before it starts gives no frames.
  const std::int64_t count = std::int64_t{last} - first + 1;
  std::vector<std::int32_t> frames;
  if (count <= 0) return frames;
  const std::int64_t n = std::min(count, kPlotFrames);
  frames.reserve(static_cast<std::size_t>(n));
  // The rounding down keeps both ends exact. For frames 1 to 4000, n is 2000: i = 1 gives 1 * 3999
  // / 1999 = 2, so frame 3, and i = 1999 gives 3999, so frame 4000. A single frame is handled
  // apart, as n - 1 would divide by zero.
  for (std::int64_t i = 0; i < n; ++i)
    frames.push_back(static_cast<std::int32_t>(first + (n == 1 ? 0 : i * (count - 1) / (n - 1))));
  return frames;
}

// How long one step of the plot holds the host thread before other requests are taken.
constexpr std::chrono::milliseconds kPlotStep{20};

}  // namespace

// Requests that arrive while a plot is being made join the same job and get the same reply. The
// first step runs right here, so a short scene's plot can be answered within this call.
void Session::askPlot(const Respond &respond) {
  if (plotJob_) {
    plotJob_->waiting.push_back(respond);
    return;
  }
  const auto &doc = run_.document();
  PlotJob job;
  job.frames = plotFrames(doc.firstFrame, doc.lastFrame);
  for (const auto &n : run_.channelNames()) job.series.push_back({n, {}});
  job.waiting.push_back(respond);
  plotJob_ = std::move(job);
  plotStep();
}

void Session::postPlotStep() {
  if (!queue_.post([this] { plotStep(); })) finishPlot(ApiReply::error(503, "the host is stopping"));
}

// Runs frames for one time slice, then posts itself again until all are done. The job may be gone
// when a posted step arrives, as stop() can finish it in between, hence the first check.
void Session::plotStep() {
  if (!plotJob_) return;
  // No module may see frames evaluated inside its own call.
  if (!modals_.empty()) {
    plotJob_->parked = true;
    return;
  }
  PlotJob &job = *plotJob_;
  try {
    const std::int32_t current = host_.scene().frame;
    FrameResult r;
    {
      // The channels alone: no frame of the plot is drawn, and the picture on screen
      // stays the current frame's.
      struct RenderOff {
        // Restores drawing in its destructor, so an exception from a module cannot leave the scene
        // with its rendering switched off.
        SceneRun &run;
        explicit RenderOff(SceneRun &r) : run(r) { run.setRender(false); }
        ~RenderOff() { run.setRender(true); }
      } renderOff(run_);
      const auto until = std::chrono::steady_clock::now() + kPlotStep;
      while (job.next < job.frames.size() && std::chrono::steady_clock::now() < until && !queue_.stopped()) {
        // The channel values are appended in step with next, so the n-th value of a series belongs
        // to the n-th frame.
        run_.evaluate(job.frames[job.next++], r);
        for (std::size_t c = 0; c < r.channels.size() && c < job.series.size(); ++c)
          job.series[c].values.push_back(r.channels[c]);
      }
    }
    // Puts the host and the modules back on the frame the person sees, after each step and not
    // just the last, since other requests run between steps. The result goes to the local r, so
    // frame_, png_ and version_ stay as they were.
    host_.set<CommandServices>().goToFrame(current);
    run_.evaluate(current, r);
  } catch (const std::exception &e) {
    return finishPlot(ApiReply::error(500, std::string("the plot could not be drawn: ") + e.what()));
  }
  // Checked before the count, as a stop also ends the loop above and would otherwise lead to
  // another post.
  if (queue_.stopped()) return finishPlot(ApiReply::error(503, "the host is stopping"));
  if (job.next < job.frames.size()) return postPlotStep();
  plot_ = channelSvg(job.frames, job.series);
  plotValues_ = plotValues(job.frames, job.series);
  finishPlot(ApiReply{200, "image/svg+xml", *plot_});
}

// Needs a job to exist. The waiting callbacks are moved out and the job dropped before the first
// reply, so nothing a callback does can meet a half-finished job.
void Session::finishPlot(const ApiReply &reply) {
  std::vector<Respond> waiting = std::move(plotJob_->waiting);
  plotJob_.reset();
  for (const auto &respond : waiting) respond(reply);
}

// Answers those who still wait, including for a parked job that no queued step would finish any
// more.
void Session::stop() {
  if (plotJob_) finishPlot(ApiReply::error(503, "the host is stopping"));
  stopLipsync();
}

void Session::forgetPlot() {
  // Made again only after an edit: moving through the frames leaves the curves as they are.
  plot_.reset();
  plotValues_.reset();
  // A running job starts over with the same frames and the same waiting requests, so no curve
  // mixes values from before and after the edit. The series are rebuilt from the current channel
  // names.
  if (plotJob_) {
    plotJob_->next = 0;
    plotJob_->series.clear();
    for (const auto &n : run_.channelNames()) plotJob_->series.push_back({n, {}});
  }
}

json Session::files(const std::string &folder, std::uint64_t from) const {
  // One level of one folder, a page at a time: a folder of many files, or many folders,
  // costs one page and one reading of that level.
  constexpr std::uint64_t kPage = 200;
  const fs::path dir = folder.empty() ? folder_ : fileInFolder(folder);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw ApiError(404, shown(folder) + " is not a folder of the scene's folder");
  struct Entry {
    std::string name;
    bool folder;
  };
  std::vector<Entry> entries;
  // The error_code forms keep an unreadable folder or a failing step from throwing; the listing
  // then ends with what was read so far.
  for (auto it = fs::directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e;
    // Does not follow links, so that a link can be recognised and its target checked before it is
    // listed.
    auto status = it->symlink_status(e);
    if (e) continue;
    if (fs::is_symlink(status)) {
      // A link that leads out of the folder is not the folder's.
      const auto rel = fs::weakly_canonical(it->path(), e).lexically_relative(folder_);
      if (e || rel.empty() || *rel.begin() == "..") continue;
      status = it->status(e);
      if (e) continue;
    }
    if (fs::is_directory(status) || fs::is_regular_file(status))
      entries.push_back({it->path().filename().string(), fs::is_directory(status)});
  }
  // Folders first, then names in byte order. Each page reads the folder afresh, so a fixed order
  // is what makes consecutive pages fit together.
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.folder != b.folder ? a.folder : a.name < b.name; });
  const std::string prefix = folder.empty() ? "" : dir.lexically_relative(folder_).generic_string() + "/";
  json out = json::array();
  for (std::uint64_t i = from; i < entries.size() && i < from + kPage; ++i)
    out.push_back({{"name", entries[i].name},
                   {"path", prefix + entries[i].name},
                   {"folder", entries[i].folder},
                   {"sound", !entries[i].folder && soundName(entries[i].name)}});
  // With 450 entries, from 200 gives next 400, and from 400 gives 600, which is past the end and
  // becomes null: the last page.
  const std::uint64_t next = from + kPage;
  return {{"folder", prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1)},
          {"entries", out},
          {"from", from},
          {"total", entries.size()},
          {"next", next < entries.size() ? json(next) : json(nullptr)}};
}

// Also takes an absolute path, provided it lies inside the scene's folder. It is made relative and
// then goes through fileInFolder(), so both spellings meet the same checks.
fs::path Session::typedFile(const std::string &text) const {
  const fs::path given(text);
  if (!given.is_absolute()) return fileInFolder(text);
  std::error_code ec;
  const auto rel = fs::weakly_canonical(given, ec).lexically_relative(folder_);
  if (ec || rel.empty() || *rel.begin() == ".." || rel == ".")
    throw ApiError(403, shown(text) + " is not a file of the scene's folder");
  return fileInFolder(rel.generic_string());
}

// Adds the panel edits behind those each plug-in already has, in the order they were made. Edits
// whose plug-in is not found in the saved document are left out.
SceneDocument Session::savedScene() const {
  SceneDocument doc = run_.save();
  for (const auto &[where, edits] : edits_)
    if (PluginDoc *pd = pluginAt(doc, where)) pd->panel.insert(pd->panel.end(), edits.begin(), edits.end());
  doc.soundtrack = soundtrack_;
  return doc;
}

std::string Session::sceneText(const fs::path &dir) { return toJson(savedScene(), dir).dump(2) + "\n"; }

void Session::autosave() {
  // Inside a module's call (a panel of its own open) no module may be asked to save.
  if (!modals_.empty()) return;
  // The flag below is set only once a write has succeeded; it is what tells the destructor that
  // there is a file to remove.
  writeFileAtomically(autosave_, sceneText(folder_));
  if (!autosaved_) {
    autosaved_ = true;
    addToCrashReport("zqhost serve: the scene with its edits is kept in " + autosave_.string());
  }
}

// Expects a path already resolved, as fileInFolder() returns it; only the scene's side is resolved
// here. It compares the background, the mesh files and their targets.
bool Session::readsFile(const fs::path &file) const {
  const auto &doc = run_.document();
  std::error_code ec;
  auto same = [&](const std::optional<fs::path> &p) { return p && fs::weakly_canonical(*p, ec) == file; };
  if (same(doc.background)) return true;
  for (const auto &item : doc.items) {
    if (!item.mesh) continue;
    if (same(item.mesh->obj) || same(item.mesh->gltf)) return true;
    for (const auto &t : item.mesh->targets)
      if (same(t)) return true;
  }
  return false;
}

fs::path Session::fileInFolder(const std::string &relative) const {
  // A NUL would cut the name where the system reads it: another file than the one checked.
  if (std::any_of(relative.begin(), relative.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    throw ApiError(400, shown(relative) + ": a name may hold no control character");
  const fs::path given(relative);
  std::error_code ec;
  // Links and ".." are resolved before the comparison, so a link inside the folder that points
  // elsewhere is caught. The file need not exist yet. A name "../a.json" leaves a relative path
  // starting with ".." and is refused, as is ".", the folder itself.
  const fs::path real = fs::weakly_canonical(folder_ / given, ec);
  const auto rel = real.lexically_relative(folder_);
  if (relative.empty() || given.is_absolute() || ec || rel.empty() || *rel.begin() == ".." || rel == ".")
    throw ApiError(403, shown(relative) + " is not a file of the scene's folder");
  return real;
}

// An empty name writes back to the scene's own file and skips the checks on names and overwriting.
// Other names must be a plain .json file name directly in the scene's folder.
json Session::save(const std::string &name, bool overwrite) {
  fs::path out = scene_;
  if (!name.empty()) {
    const auto control = std::find_if(name.begin(), name.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (control != name.end())
      throw ApiError(400, "save as " + shown(name) + ": a file name may hold no control character (byte " +
                              std::to_string(static_cast<unsigned char>(*control)) + ")");
    if (name.size() > 255)
      throw ApiError(400, "save as " + shown(name) + ": a file name is at most 255 bytes, this one is " +
                              std::to_string(name.size()));
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.front() == '.' ||
        name.size() < 6 || name.substr(name.size() - 5) != ".json")
      throw ApiError(400, "save as " + shown(name) + ": expected a file name ending in .json, in the scene's folder");
    out = fileInFolder(name);
    if (readsFile(out))
      throw ApiError(409, "save as " + shown(name) + ": the scene reads that file; choose another name");
    std::error_code ec;
    // Replacing needs no consent for the scene itself or for a file this session has written
    // before; any other existing file needs overwrite.
    if (fs::exists(fs::symlink_status(out, ec)) && out != fs::weakly_canonical(scene_, ec) && !written_.count(out) &&
        !overwrite)
      throw ApiError(409, "save as " + shown(name) +
                              ": that file exists and was not saved here; save with \"overwrite\": true to replace it");
  }
  writeFileAtomically(out, sceneText(out.parent_path()));
  // Recorded only after the write succeeded, so a failed save does not earn the right to replace
  // the file later.
  written_.insert(out);
  return {{"saved", out.lexically_relative(folder_).generic_string()}};
}

// Called by the host in the middle of a module's call and returns only when the person has
// answered. If the queue stops first, no answer is set and the module gets a cancel.
FileAnswer Session::askPerson(const FileRequestSeen &request) {
  Modal modal(Modal::FileRequest);
  modal.request = request;
  // The press that asked waits no longer: its reply tells the page to show the chooser.
  if (respond_)
    (*respond_)(ApiReply::json(
        {{"fileRequest", {{"title", request.title}, {"type", request.fileType}}}, {"files", files("", 0)}}));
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
    // A bad choice throws before done is set, so the request stays open and the person can choose
    // again.
    const fs::path file = fileInFolder(textField(body, "file"));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
      throw ApiError(404, shown(textField(body, "file")) + " is not a file of the scene's folder");
    m.answer = FileAnswer::choose(file.string());
  }
  // Set last: runModal() tests it once this request has been served, and askPerson() then hands
  // the answer to the module.
  m.done = true;
  return {{"answered", true}};
}

}  // namespace zq::serve
