/*
 * Gives a check a host with a sample scene and the module loaded into it, and keeps track of the
 * instances made there. The usual path is activate, create, calls through the proxy, then destroy;
 * unload clears what remains, after which liveObjects and misuse tell what the host, the toolkit
 * and the audio library recorded. eachHandler walks that path for the module's handler servers and
 * merges the bodies' results into one.
 */
#include "session.hpp"

#include <algorithm>
#include <utility>

#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/panel_toolkit.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/platform.hpp"
#include "zqhost/stream.hpp"
#include "zqhost/xpanel.hpp"

namespace zq::validate {

namespace {

// A LoadStream in front of the host's reader that counts the value reads (integers,
// floats, texts) finding nothing: a load that reads more than was saved. Finding no
// block is how a load learns that an optional block is absent, so it is not counted.
struct CountingLoad {
  LoadStream record{};
  const LoadStream *inner = nullptr;
  int emptyReads = 0;

  // The record's callbacks find their counter through this object's address, so the object must
  // stay in place while a load uses the record.
  explicit CountingLoad(const LoadStream *stream) : inner(stream) {
    record.mode = stream->mode;
    record.data = this;
    record.readInts = &readInts;
    record.readFloats = &readFloats;
    record.readText = &readText;
    record.findBlock = &findBlock;
    record.endBlock = &endBlock;
  }
  static CountingLoad &self(ZqStreamData d) { return *static_cast<CountingLoad *>(d); }
  static std::int32_t readInts(ZqStreamData d, std::int32_t *v, std::int32_t n) {
    const std::int32_t got = self(d).inner->readInts(self(d).inner->data, v, n);
    // Counts calls, not values: asking for 4 and getting 2 adds one, just as getting 0 does.
    if (got < n) ++self(d).emptyReads;
    return got;
  }
  static std::int32_t readFloats(ZqStreamData d, float *v, std::int32_t n) {
    const std::int32_t got = self(d).inner->readFloats(self(d).inner->data, v, n);
    if (got < n) ++self(d).emptyReads;
    return got;
  }
  static std::int32_t readText(ZqStreamData d, char *buffer, std::int32_t size) {
    const std::int32_t got = self(d).inner->readText(self(d).inner->data, buffer, size);
    // Only a negative result counts, so a saved text that is empty is not taken for a missing one.
    if (got < 0) ++self(d).emptyReads;
    return got;
  }
  static std::uint32_t findBlock(ZqStreamData d, const BlockDescriptor *list) {
    return self(d).inner->findBlock(self(d).inner->data, list);
  }
  static void endBlock(ZqStreamData d) { self(d).inner->endBlock(self(d).inner->data); }
};

// Four points with three morph targets in two groups: enough for a displacement handler
// to find MORF maps with values, small enough to read in a report.
MeshData sampleMesh() {
  MeshData mesh;
  mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.polygons = {{0, 1, 2, 3}};
  const struct {
    const char *name;
    float offset[3];
  } maps[] = {{"Mouth.Open", {0, -0.5f, 0}}, {"Mouth.Smile", {0.25f, 0.25f, 0}}, {"Brow.Raise", {0, 0.3f, 0.1f}}};
  for (const auto &m : maps) {
    VertexMapData map;
    map.type = kMorfType;
    map.name = m.name;
    map.dimension = 3;
    map.resize(mesh.points.size());
    // Point 1 stays out of every map, so a handler meets both mapped and unmapped points.
    for (std::size_t p = 0; p < mesh.points.size(); ++p)
      if (p != 1) map.set(p, m.offset);
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

}  // namespace

void freshPlatform() {
  toolkitAccounting().resetQuietly();
  audioAccounting().reset();
}

// The policy and the scene are in place before the module loads. If loading throws, the destructor
// does not run, but no instance exists yet that would need destroying.
Session::Session(const std::filesystem::path &module) {
  // The validator is strict: a module that misbehaves in a call the rules make through the
  // host's proxy stops the check, which fails naming the call.
  host_.setMisbehaviourPolicy(MisbehaviourPolicy::Abort);
  host_.messages().onMessage = nullptr;
  buildSampleScene();
  module_.emplace(Module::load(module));
}

// Runs while all members still exist, since destroying an instance needs its handler, the module
// and the host. After an earlier unload() it finds nothing left to do.
Session::~Session() { unload(); }

void Session::buildSampleScene() {
  object_ = host_.scene().addItem("Sample", ItemKind::Object);
  host_.set<MeshServices>().setMesh(object_, sampleMesh());
  host_.set<EnvelopeServices>().giveItemGroup(object_, "Sample");
  mover_ = host_.scene().addItem("Mover", ItemKind::Null);
  host_.set<EnvelopeServices>().giveItemGroup(mover_, "Mover");
  channel_ = host_.set<ChannelServices>().addChannel("Mover.Position.X", 0.5);
}

// The result points at the module's own server entries and is worked out anew on each call, in the
// order the module lists them.
std::vector<const ServerInfo *> Session::handlers() const {
  std::vector<const ServerInfo *> out;
  for (const auto &s : module_->servers())
    if (isHandlerClass(s.className)) out.push_back(&s);
  return out;
}

std::vector<const ServerInfo *> Session::interfaces() const {
  std::vector<const ServerInfo *> out;
  for (const auto &s : module_->servers())
    if (isInterfaceClass(s.className)) out.push_back(&s);
  return out;
}

ActiveHandler &Session::activate(const ServerInfo &server) {
  // Held by pointer because live_ and the callers keep the handler's address, which must not
  // change when active_ grows.
  auto h = std::make_unique<ActiveHandler>(*module_, server);
  // Kept, not judged: the caller has to compare it with ZQ_ACTIVATE_READY before using the
  // handler.
  h->result = h->HandlerTables::activate(server);
  active_.push_back(std::move(h));
  return *active_.back();
}

ZqItemID Session::sampleItem(std::string_view handlerClass) const {
  if (handlerClass == ZQ_CLASS_DISPLACEMENT_HANDLER) return object_;
  if (handlerClass == ZQ_CLASS_IMAGE_FILTER_HANDLER) return nullptr;
  return mover_;
}

void *Session::create(ActiveHandler &handler, ZqItemID item) {
  // Cleared first, so that a null result with an empty text means the module gave no reason, or
  // has no create hook at all.
  lastError_.clear();
  if (!handler.inst.create) return nullptr;
  HandlerInstance made(host_, handler);
  const char *error = nullptr;
  made.create(item, &error);
  // The session keeps the instances (live_) and destroys them in the orders the checks ask.
  void *instance = made.release();
  if (instance)
    live_.push_back({&handler, instance});
  else if (error)
    lastError_ = error;
  return instance;
}

void Session::destroy(ActiveHandler &handler, void *instance) {
  // Panels bound to the instance go first, while the instance they refer to still exists.
  host_.set<XPanelServices>().destroyBoundTo(instance);
  // Forgotten even when the handler has no destroy hook; unload() relies on this to shorten live_
  // at each step and come to an end.
  std::erase_if(live_, [&](const Live &l) { return l.instance == instance; });
  if (handler.inst.destroy) HandlerInstance::adopting(host_, handler, instance).destroy();
}

SavedItems Session::save(ActiveHandler &handler, void *instance) {
  StreamWriter writer;
  call(handler, instance).save(writer.record());
  return writer.take();
}

int Session::load(ActiveHandler &handler, void *instance, const SavedItems &items) {
  StreamReader reader(items);
  // Sits between the reader and the handler. Both locals must outlive the call, as the handler
  // reads through counting into reader.
  CountingLoad counting(reader.record());
  call(handler, instance).load(&counting.record);
  return counting.emptyReads;
}

std::int32_t Session::openInterface(const ServerInfo &iface, void *instance, InterfaceRecord *out) {
  InterfaceRecord record{};
  const std::int32_t result = zq::openInterface(host_, *module_, iface.className, iface.serverName, instance, record);
  // Copied before the panel is closed below, so a panel in the caller's record tells that one was
  // handed over, not that it is still open.
  if (out) *out = record;
  auto &panels = host_.set<XPanelServices>();
  if (result == ZQ_ACTIVATE_READY && record.options) record.options(instance);
  // The options call may already have closed the panel, so it is destroyed only if still live.
  // This happens whatever the activation returned.
  if (record.panel && panels.live(record.panel)) panels.destroy(record.panel);
  return result;
}

void Session::unload() {
  while (!live_.empty()) {
    // A copy, because destroy() erases the entry from live_ while the handler and instance are
    // still needed.
    Live l = live_.back();
    destroy(*l.handler, l.instance);
  }
  // Comes after the instances, whose destroy hooks are the module's code.
  if (module_ && module_->loaded()) module_->unload();
}

std::vector<std::string> Session::liveObjects() {
  std::vector<std::string> out;
  for (const auto &o : host_.accounting().liveObjects())
    out.push_back(std::string(toString(o.kind)) + (o.label.empty() ? "" : " \"" + o.label + "\"") + " is still live");
  for (const auto &b : toolkitAccounting().liveBlocks())
    out.push_back("toolkit block of " + std::to_string(b.size) + " bytes (StdAlloc #" + std::to_string(b.serial) +
                  ") is still allocated");
  const PanelToolkit &panels = panelToolkit();
  for (ZqWindowID w : panels.liveWindows()) {
    auto info = panels.window(w);
    out.push_back("toolkit window \"" + (info ? info->title : std::string()) + "\" is still live");
  }
  for (const auto &name : audioAccounting().liveWaveNames()) out.push_back("wave \"" + name + "\" is still open");
  // Audio misuses are split by leftOpen: those set are listed here, the others in misuse(), so
  // none appears in both.
  for (const auto &m : audioAccounting().misuses())
    if (m.leftOpen) out.push_back(m.message);
  return out;
}

std::vector<std::string> Session::misuse() {
  std::vector<std::string> out = host_.accounting().violations();
  for (const auto &m : toolkitAccounting().misuses()) out.push_back("toolkit: " + m);
  for (const auto &m : audioAccounting().misuses())
    if (!m.leftOpen) out.push_back("audio: " + m.message);
  return out;
}

CheckResult eachHandler(const CheckContext &ctx, const HandlerBody &body) {
  std::optional<Session> session;
  try {
    // Only the construction is inside the try. An exception from a body is not turned into a skip
    // but goes on to the caller.
    session.emplace(ctx.module);
  } catch (const HostError &e) {
    return CheckResult::skip(std::string("the host does not load the module: ") + e.what());
  }
  std::vector<std::string> fails, warns, passes;
  int ran = 0;
  for (const ServerInfo *server : session->handlers()) {
    ActiveHandler &h = session->activate(*server);
    if (h.result != ZQ_ACTIVATE_READY) continue;
    // Not destroyed here: unless the body does it, the instance stays live while later handlers
    // run and goes when the session ends.
    void *instance = session->create(h);
    if (!instance) continue;
    ++ran;
    CheckResult r = body(*session, h, instance);
    const std::string line =
        server->className + " \"" + server->serverName + "\"" + (r.detail.empty() ? "" : ": " + r.detail);
    if (r.outcome == Outcome::Fail)
      fails.push_back(line);
    else if (r.outcome == Outcome::Warn)
      warns.push_back(line);
    else if (!r.detail.empty())
      passes.push_back(line);
  }
  if (session->handlers().empty()) return CheckResult::skip("the module has no handler server");
  if (!ran) return CheckResult::skip("no handler made an instance on the sample scene");
  // The worst outcome decides and only its lines are shown: one fail and four warnings give a fail
  // naming just the one.
  if (!fails.empty()) return CheckResult::fail(summarize(fails));
  if (!warns.empty()) return CheckResult::warn(summarize(warns));
  return CheckResult::pass(summarize(passes));
}

std::string summarize(const std::vector<std::string> &lines, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < limit; ++i) out += (i ? "; " : "") + lines[i];
  // With the default limit of 3, five lines a to e give "a; b; c; and 2 more".
  if (lines.size() > limit) out += "; and " + std::to_string(lines.size() - limit) + " more";
  return out;
}

}  // namespace zq::validate
