#include "zqhost/scene_run.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "texture_layers.hpp"
#include "worker_pool.hpp"
#include "zqhost/textures.hpp"
#include "zq_eval.h"
#include "zqhost/command.hpp"
#include "zqhost/elf_check.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/crash_report.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/handler.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/render.hpp"
#include "zqhost/stream.hpp"
#include "zqhost/xpanel.hpp"

namespace zq {

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}


// The envelopes under a channel group as "Group/Envelope" paths, for messages.
std::string envelopePaths(const EnvelopeServices &envs, ZqChanGroupID top) {
  std::string out;
  for (const auto &p : envs.envelopePaths(top)) out += (out.empty() ? "" : ", ") + p;
  return out.empty() ? "none" : out;
}

// An item's heading, pitch and bank (degrees) as one matrix: bank about Z first, then
// pitch about X, then heading about Y, each right-handed.
class Rotation {
 public:
  explicit Rotation(const std::array<double, 3> &hpb) : identity_(hpb == std::array<double, 3>{0, 0, 0}) {
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double ch = std::cos(hpb[0] * kRadians), sh = std::sin(hpb[0] * kRadians);
    const double cp = std::cos(hpb[1] * kRadians), sp = std::sin(hpb[1] * kRadians);
    const double cb = std::cos(hpb[2] * kRadians), sb = std::sin(hpb[2] * kRadians);
    // Ry(h) * Rx(p) * Rz(b)
    m_ = {{{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
           {cp * sb, cp * cb, -sp},
           {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}}};
  }
  std::array<double, 3> operator()(const std::array<double, 3> &p) const {
    if (identity_) return p;
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = m_[r][0] * p[0] + m_[r][1] * p[1] + m_[r][2] * p[2];
    return out;
  }

 private:
  std::array<std::array<double, 3>, 3> m_{};
  bool identity_;
};

// The setting of its item that a channel drives, found once when the channel is made.
struct ChannelTarget {
  enum class Setting { None, Position, Scale, Rotation, Intensity };
  Setting setting = Setting::None;
  int axis = 0;
};

// The channels of an item's type named below drive its position, scale, rotation or
// intensity; a user's channel, or any other, drives none.
ChannelTarget channelTarget(const ChannelDoc &doc) {
  using S = ChannelTarget::Setting;
  static const std::map<std::string, ChannelTarget, std::less<>> targets = {
      {"Position.X", {S::Position, 0}}, {"Position.Y", {S::Position, 1}}, {"Position.Z", {S::Position, 2}},
      {"Scale.X", {S::Scale, 0}},       {"Scale.Y", {S::Scale, 1}},       {"Scale.Z", {S::Scale, 2}},
      {"Rotation.H", {S::Rotation, 0}}, {"Rotation.P", {S::Rotation, 1}}, {"Rotation.B", {S::Rotation, 2}},
      {"Intensity", {S::Intensity, 0}}};
  const auto t = targets.find(doc.name);
  return t == targets.end() || doc.user ? ChannelTarget{} : t->second;
}

// A count as the frame's compact records keep it; no scene that fits in memory has more.
std::uint32_t narrow(std::size_t n, const char *what) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw HostError(std::string("the scene has too many ") + what);
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// What the picture needs of an item's settings in a frame besides its position and scale
// (those are the host's item's): its own, as its channels leave them.
struct SceneRun::Pose {
  std::array<double, 3> rotation{};
  double intensity = 0;

  explicit Pose(const ItemDoc &item) : rotation(item.rotation), intensity(item.intensity) {}
};

void typeIntoValuePanel(XPanelServices &panels, ZqXPanelID panel, const std::string &label, const std::string &text) {
  const bool file = label == "Name" || label == "File";
  if (file && !text.empty()) {
    // The module only says no; what is wrong with the file the host can tell.
    const std::filesystem::path path = text;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
      throw HostError("control \"" + label + "\": no such file: " + text);
    if (status.type() == std::filesystem::file_type::directory)
      throw HostError("control \"" + label + "\": " + text + " is a folder, expected a " +
                      (label == "Name" ? "sound" : "image") + " file");
  }
  try {
    panels.enterTaken(panel, label, text);
  } catch (const HostError &e) {
    if (!file) throw;
    throw HostError(std::string(e.what()) + ": the module cannot read it as " +
                    (label == "Name" ? "a sound (is it audio?)" : "an image"));
  }
}

// An activated handler server and the tables its activation filled.
struct SceneRun::Server : HandlerTables {
  Server(const Module &m, const std::string &cls, const std::string &name)
      : HandlerTables(cls), module(&m), className(cls), serverName(name) {}
  const Module *module;
  std::string className;
  std::string serverName;
};

namespace {
// The call a crash report names.
ModuleCall calling(const SceneRun::Server &s, std::string_view callback, std::int32_t frame = -1) {
  return ModuleCall(s.module->path().native(), s.serverName, s.className, callback, frame);
}
}  // namespace

struct SceneRun::Instance {
  Server *server = nullptr;
  void *instance = nullptr;
  std::string where;  // the scene path of its plug-in entry, for messages
  // A displacement handler hears the scene's frame changes (a panel's GoToFrame) until
  // it goes.
  CommandServices *commands = nullptr;
  CommandServices::ListenerId listener = 0;
  ~Instance() {
    if (commands) commands->remove(listener);
    if (instance && server->inst.destroy) {
      const ModuleCall call = calling(*server, "destroy");
      server->inst.destroy(instance);
    }
  }
};

struct SceneRun::Object {
  std::size_t item = 0;  // index into the scene's items
  ZqItemID id = nullptr;
  std::vector<std::unique_ptr<Instance>> handlers;
  // What the per-point loop calls: each handler's evaluate and instance, in order.
  std::vector<std::pair<void (*)(void *, PointAccess *), void *>> evaluators;
  bool inlined = false;  // its mesh came inline in the scene document
  std::vector<std::array<double, 3>> rest;
  std::vector<std::vector<std::uint32_t>> polygons;
  SurfaceData surface;  // its mesh file's texture coordinates and normals, for the output
  std::vector<std::array<float, 3>> colours;  // per point from the mesh's RGB map; empty without one
  // One accessor per displacement worker, kept from frame to frame: a handler selects a
  // map in the accessor and then reads from it, so one accessor never serves two points
  // at once.
  std::vector<AccessorLease> leases;
};

// One frame's displacement of one object, shared by its workers: the points in blocks,
// handed out in turn.
struct SceneRun::Displacement {
  const Object *object = nullptr;
  std::array<double, 3> *out = nullptr;
  std::size_t points = 0;
  std::size_t head = 0;   // points before the first cache-line boundary of the output
  std::size_t block = 0;  // points per block
  std::size_t blocks = 0;
  alignas(64) std::atomic<std::size_t> next{0};

  std::size_t boundary(std::size_t b) const { return b == 0 ? 0 : std::min(points, head + b * block); }

  // Block 0 also takes the few points before the output's first cache-line boundary, so
  // that no two workers write into one line.
  void plan(std::size_t n, int workers) {
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kPointsPerLines = 8;  // 8 points of 24 bytes are 3 lines
    points = n;
    const auto misalign = reinterpret_cast<std::uintptr_t>(out) % kLine;
    head = 0;
    while (head < kPointsPerLines && (misalign + head * sizeof(*out)) % kLine != 0) ++head;
    if (head == kPointsPerLines) head = 0;  // an output not on an 8-byte boundary: no line to keep
    // Blocks of at most 256 points (150 KB of values for 50 morphs, a core's cache holds
    // them), eight or more per worker, so that the workers finish together: the last
    // block taken is all that the others wait for.
    const std::size_t perWorker = n / (8 * static_cast<std::size_t>(workers));
    block = std::clamp<std::size_t>((perWorker + 7) / 8 * 8, 64, 256);
    blocks = n > head ? (n - head + block - 1) / block : 1;
    next.store(0, std::memory_order_relaxed);
  }

  // Worker w takes blocks until none is left, through its own accessor, and displaces
  // each a step of points at a time while the memory brings in each map's values kAhead
  // points on: the fetching overlaps the work (a whole block asked for at once would keep
  // the core waiting on the memory meanwhile), and a core's own prefetcher cannot follow
  // one stream per map. A block's first steps are asked for as it is taken, so that no
  // worker holds a block it has not started.
  static constexpr std::size_t kStep = 16;   // 192 bytes, three cache lines, of each map
  static constexpr std::size_t kAhead = 64;  // about 40 KB of 50 maps' values in flight

  void work(int worker) {
    const AccessorLease &lease = object->leases[static_cast<std::size_t>(worker)];
    MeshAccessor *mesh = lease.get();
    for (std::size_t b = take(); b < blocks; b = take()) {
      const std::size_t begin = boundary(b), end = boundary(b + 1);
      lease.prefetch(begin, std::min(end, begin + kAhead));
      for (std::size_t i = begin; i < end; i += kStep) {
        if (i + kAhead < end) lease.prefetch(i + kAhead, std::min(end, i + kAhead + kStep));
        displacePoints(mesh, i, std::min(end, i + kStep));
      }
    }
  }
  std::size_t take() { return next.fetch_add(1, std::memory_order_relaxed); }

  void displacePoints(MeshAccessor *mesh, std::size_t begin, std::size_t end) const {
    const auto &rest = object->rest;
    const auto &evaluators = object->evaluators;
    for (std::size_t i = begin; i < end; ++i) {
      PointAccess pa{};
      for (int k = 0; k < 3; ++k) pa.restPos[k] = pa.pos[k] = rest[i][k];
      pa.point = MeshServices::pointId(i);
      pa.mesh = mesh;
      for (const auto &[evaluate, instance] : evaluators) evaluate(instance, &pa);
      out[i] = {pa.pos[0], pa.pos[1], pa.pos[2]};
    }
  }
};

struct SceneRun::Channel {
  std::size_t item = 0;
  std::size_t index = 0;  // into the item's channels
  ZqChannelID id = nullptr;
  std::vector<std::unique_ptr<Instance>> plugins;
};

// What a frame reads of a channel, in the order the channels are driven: kept apart
// from the rest of the channel, with the keys of every channel in one array, so that a
// frame goes straight through both however many channels there are.
struct SceneRun::ChannelDrive {
  double value = 0;  // without keys
  std::uint32_t firstKey = 0, keyCount = 0;  // in channelKeys_
  std::uint32_t item = 0;      // the scene item it drives
  std::uint32_t hostItem = 0;  // that item's index in the host's scene
  ChannelTarget target;
  const Channel *handled = nullptr;  // the channel, when channel handlers act on its value
};

// The channel of an envelope an instance made, and the channel handlers attached to it.
struct SceneRun::EnvelopeChannel {
  std::string owner;  // the scene path of the instance that made the envelope
  std::string path;   // the envelope's entry in that instance's envelopes
  ZqEnvelopeID envelope = nullptr;
  ZqChannelID channel = nullptr;
  EnvelopeServices *envelopes = nullptr;  // set once the handlers are attached
  std::vector<std::unique_ptr<Instance>> plugins;
  // Detached before the handlers go, so that no evaluation reaches them afterwards.
  ~EnvelopeChannel() {
    if (envelopes) envelopes->detachHandlers(envelope);
  }
};

SceneRun::SceneRun(Host &host, SceneDocument scene, RunSettings settings)
    : host_(host), scene_(std::move(scene)), settings_(std::move(settings)) {
  try {
    host_.scene().framesPerSecond = scene_.framesPerSecond;
    host_.scene().firstFrame = scene_.firstFrame;
    host_.scene().lastFrame = scene_.lastFrame;
    loadModules();
    buildItems();
  } catch (...) {
    teardown();
    throw;
  }
}

SceneRun::~SceneRun() { teardown(); }

void SceneRun::setThreads(int threads) { settings_.threads = threads; }

int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return CPU_COUNT(&cores);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void SceneRun::setRender(bool render) { settings_.render = render; }

void SceneRun::teardown() {
  // Instances go before the modules that made them; each module's shutdown runs last.
  // The handlers on envelopes go first, while the envelopes they hang on still exist.
  envelopeChannels_.clear();
  pool_.reset();
  filters_.clear();
  motions_.clear();
  channels_.clear();
  objects_.clear();
  servers_.clear();
  modules_.clear();
}

namespace {

// Whether a module file can provide one of the wanted servers: a server's name is a C
// text in the module's data, so a file without any wanted name among its bytes provides
// none of them and need not be loaded to find out.
bool mayProvide(const std::filesystem::path &file,
                const std::map<std::pair<std::string, std::string>, std::string> &wanted) {
  constexpr std::uintmax_t kMaxModuleBytes = std::uintmax_t{1} << 30;
  std::string bytes;
  if (!readRegularFile(file, kMaxModuleBytes, "a module", bytes).empty()) return true;  // the loader says why
  for (const auto &[server, at] : wanted)
    if (bytes.find(std::string_view(server.second.c_str(), server.second.size() + 1)) != std::string::npos) return true;
  return false;
}

}  // namespace

void SceneRun::loadModules() {
  // Every plug-in entry of the scene, by (class, server), with the place of its first use;
  // the channel handlers on envelopes too.
  std::map<std::pair<std::string, std::string>, std::string> wanted;
  std::function<void(const std::vector<PluginDoc> &, const std::string &)> want = [&](const std::vector<PluginDoc> &list,
                                                                                      const std::string &at) {
    for (std::size_t p = 0; p < list.size(); ++p) {
      const std::string place = at + "/" + std::to_string(p);
      wanted.emplace(std::pair{list[p].className, list[p].server}, place + "/server");
      for (const auto &e : list[p].envelopes) want(e.plugins, place + "/envelopes/" + e.path + "/plugins");
    }
  };
  for (std::size_t i = 0; i < scene_.items.size(); ++i) {
    const std::string item = "/items/" + std::to_string(i);
    want(scene_.items[i].plugins, item + "/plugins");
    for (std::size_t c = 0; c < scene_.items[i].channels.size(); ++c)
      want(scene_.items[i].channels[c].plugins, item + "/channels/" + std::to_string(c) + "/plugins");
  }
  want(scene_.filters, "/filters");
  if (wanted.empty()) return;

  std::error_code ec;
  if (!std::filesystem::is_directory(settings_.pluginDir, ec))
    throw HostError(settings_.pluginDir.string() + ": no such plug-in folder");
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(settings_.pluginDir))
    if (e.path().extension() == ".so" && e.path().filename().string().rfind("lib", 0) != 0)
      files.push_back(e.path());
  std::sort(files.begin(), files.end());

  // A file cut short (a copy that did not finish) would kill the process when loaded: it
  // is passed over with a warning, as is any file that is no module. Of the rest only the
  // files that hold a wanted server's name are loaded, so a module the scene does not use
  // runs none of its code.
  std::vector<std::filesystem::path> complete, unread;
  for (const auto &file : files) {
    if (std::string fault = sharedObjectFault(file); !fault.empty())
      host_.messages().add({MessageLevel::Warning, "skipping " + file.string(), fault});
    else if (mayProvide(file, wanted))
      complete.push_back(file);
    else
      unread.push_back(file);
  }
  // (class, server) by file, in the folder's order whichever file was loaded first.
  std::map<std::filesystem::path, std::vector<std::pair<std::string, std::string>>> offeredBy;
  auto load = [&](const std::filesystem::path &file) {
    Module m = Module::load(file);  // a module that cannot load is the user's to mend
    bool used = false;
    for (const auto &s : m.servers()) {
      offeredBy[file].emplace_back(s.className, s.serverName);
      used = used || wanted.contains(std::pair{s.className, s.serverName});
    }
    if (used) modules_.push_back(std::move(m));
  };
  for (const auto &file : complete) load(file);
  for (const auto &[key, at] : wanted) {
    const auto &[cls, name] = key;
    const Module *found = nullptr;
    for (const auto &m : modules_)
      if (m.find(cls, name)) found = &m;
    if (!found) {
      // The files passed over are loaded too, so that the message lists all the folder offers.
      for (const auto &file : unread) load(file);
      unread.clear();
      // The servers of the class asked for; when there are none, every server there is.
      std::string ofClass, all;
      for (const auto &[file, offered] : offeredBy)
        for (const auto &[c, n] : offered) {
          if (c == cls) ofClass += (ofClass.empty() ? "" : ", ") + n;
          all += (all.empty() ? "" : ", ") + c + " " + n;
        }
      const std::string folder = "the plug-in folder " + settings_.pluginDir.string();
      throw SceneFormatError(scene_.file.string() + ": " + at,
                             "unknown server \"" + name + "\" of class " + cls + " (" + folder +
                                 (!ofClass.empty() ? " offers for " + cls + ": " + ofClass
                                  : all.empty()    ? " offers no servers"
                                                   : " offers no " + cls + "; it offers: " + all) +
                                 ")");
    }
    auto server = std::make_unique<Server>(*found, cls, name);
    std::int32_t result = 0;
    {
      const ModuleCall call = calling(*server, "activate");
      result = server->activate(*found, name);
    }
    if (result != ZQ_ACTIVATE_READY)
      throw HostError(found->path().string() + ": activation of " + cls + " \"" + name + "\" gave " +
                      std::to_string(result) + (result == 1 ? " (wrong host version)" : " (a service it needs is missing)"));
    servers_.push_back(std::move(server));
  }
}

std::unique_ptr<SceneRun::Instance> SceneRun::makeInstance(const PluginDoc &doc, ZqItemID item,
                                                           const std::string &where) {
  Server *server = nullptr;
  for (const auto &s : servers_)
    if (s->className == doc.className && s->serverName == doc.server) server = s.get();
  if (!server->inst.create) throw HostError(scene_.file.string() + ": " + where + ": the server installed no create");
  auto inst = std::make_unique<Instance>();
  inst->server = server;
  inst->where = where;
  const char *error = nullptr;
  const std::size_t before = host_.messages().all().size();
  {
    const ModuleCall call = calling(*server, "create");
    inst->instance = server->inst.create(nullptr, item, &error);
  }
  if (!inst->instance) {
    std::string why = error ? error : "";
    for (std::size_t i = before; i < host_.messages().all().size(); ++i) {
      const auto &m = host_.messages().all()[i];
      why += (why.empty() ? "" : "; ") + m.first + " " + m.second;
    }
    throw HostError(scene_.file.string() + ": " + where + ": " + doc.server + " refused the instance" +
                    (why.empty() ? "" : ": " + why));
  }
  if (doc.data && server->inst.load) {
    StreamReader reader(*doc.data);
    const ModuleCall call = calling(*server, "load");
    if (const char *err = server->inst.load(inst->instance, reader.record()))
      throw HostError(scene_.file.string() + ": " + where + "/data: " + doc.server + " could not load it: " + err);
  }
  applyEdits(*inst, doc, item, where);
  return inst;
}

// The user opens the instance's panel and makes the scene's edits in it, in order. An
// interface either hands the host a value panel (InterfaceRecord slot 1) or opens its own
// options panel through "ZQPanelServices", embedding the value panel there.
void SceneRun::editPanel(Instance &inst, const PluginDoc &doc, const std::string &at) {
  const std::string iface = interfaceClassOf(doc.className);
  const Module *m = inst.server->module;
  if (iface.empty() || !m->find(iface, doc.server))
    throw SceneFormatError(at + "/panel", doc.server + " has no panel to edit");
  auto &values = host_.set<XPanelServices>();
  auto edit = [&](ZqXPanelID panel) {
    for (const auto &[label, value] : doc.panel) {
      try {
        if (value.is_boolean()) {
          if (value.get<bool>()) values.press(panel, label);
        } else if (value.is_number()) {
          values.editTaken(panel, label, XValue{value.get<double>()});
        } else {
          // typed, or a choice by name; the scene asked for that value, so an instance
          // that turns it down stops the run here
          typeIntoValuePanel(values, panel, label, value.get<std::string>());
        }
      } catch (const HostError &e) {
        throw SceneFormatError(at + "/panel/" + label, e.what());
      }
    }
  };
  InterfaceRecord rec{};
  bool edited = false;
  const std::int32_t result = openInterface(host_, *m, iface, doc.server, inst.instance, rec,
                                            [&](ZqPanelID, ZqXPanelID embedded) {
                                              edited = true;
                                              edit(embedded);
                                            });
  if (edited) return;  // the module closed its options panel, and the value panel with it
  if (result != ZQ_ACTIVATE_READY || !rec.panel)
    throw HostError(at + "/panel: " + doc.server + " gave no value panel (activation result " +
                    std::to_string(result) + ")");
  struct Closer {
    XPanelServices &values;
    ZqXPanelID panel;
    ~Closer() { values.destroy(panel); }
  } closer{values, rec.panel};
  edit(rec.panel);
}

void SceneRun::applyEdits(Instance &inst, const PluginDoc &doc, ZqItemID item, const std::string &where) {
  const std::string at = scene_.file.string() + ": " + where;
  if (!doc.panel.empty()) editPanel(inst, doc, at);
  if (!doc.envelopes.empty()) {
    auto &envs = host_.set<EnvelopeServices>();
    for (const auto &entry : doc.envelopes) {
      const std::string &path = entry.path;
      const auto slash = path.rfind('/');
      std::optional<ZqEnvelopeID> env;
      if (slash != std::string::npos) {
        ZqChanGroupID group = envs.itemGroup(item);
        std::string rest = path.substr(0, slash);
        for (std::size_t start = 0; group;) {
          const auto next = rest.find('/', start);
          auto g = envs.findGroup(group, rest.substr(start, next - start));
          group = g ? *g : nullptr;
          if (next == std::string::npos) break;
          start = next + 1;
        }
        if (group) env = envs.findEnvelope(group, path.substr(slash + 1));
      }
      if (!env)
        throw SceneFormatError(at + "/envelopes/" + path,
                               "no envelope \"" + path + "\" under the item's channel group (the envelopes there: " +
                                   envelopePaths(envs, envs.itemGroup(item)) + "); expected Group/Envelope");
      for (const auto &k : entry.keys) envs.userSetKey(*env, k.time, k.value);
      if (!entry.plugins.empty()) attachEnvelopeHandlers(entry, *env, item, where);
    }
  }
  if (doc.texture) {
    auto &textures = host_.set<TextureServices>();
    const ZqTextureID found = textures.newestWithUserData(inst.instance);
    if (!found) throw SceneFormatError(at + "/texture", doc.server + " has no procedural texture to edit");
    try {
      textures.setLayers(found, layersFromJson((*doc.texture)["layers"], at + "/texture/layers"));
    } catch (const SceneFormatError &) {
      throw;
    } catch (const HostError &e) {  // the texture service names the texture, not the scene's place
      throw SceneFormatError(at + "/texture/layers", e.what());
    }
  }
}

// A user puts channel handlers on an envelope's channel: each instance is made and
// loaded like one on an item's channel, and "Channel Info" applies them, in order, to the
// envelope's keyed value whenever it is asked for the envelope's value.
void SceneRun::attachEnvelopeHandlers(const EnvelopeDoc &doc, ZqEnvelopeID envelope, ZqItemID item,
                                      const std::string &where) {
  auto channel = std::make_unique<EnvelopeChannel>();
  channel->owner = where;
  channel->path = doc.path;
  channel->envelope = envelope;
  const Item *it = host_.scene().item(item);
  channel->channel = host_.set<ChannelServices>().addChannel((it ? it->name : std::string()) + "/" + doc.path);
  for (std::size_t q = 0; q < doc.plugins.size(); ++q) {
    const PluginDoc &pd = doc.plugins[q];
    const std::string at = where + "/envelopes/" + doc.path + "/plugins/" + std::to_string(q);
    if (pd.className != ZQ_CLASS_CHANNEL_HANDLER)
      throw SceneFormatError(scene_.file.string() + ": " + at, "expected a ChannelHandler on an envelope, found " + pd.className);
    auto inst = makeInstance(pd, item, at);
    if (!inst->server->record.channel.evaluate)
      throw HostError(scene_.file.string() + ": " + at + ": " + pd.server + " installed no evaluate");
    channel->plugins.push_back(std::move(inst));
  }
  const double fps = scene_.framesPerSecond;
  EnvelopeChannel *attached = channel.get();
  auto &envs = host_.set<EnvelopeServices>();
  envs.attachHandlers(envelope, [attached, fps](double time, double keyed) {
    const double frames = time * fps;
    const auto frame = std::isfinite(frames) && std::abs(frames) < 2e9 ? static_cast<std::int32_t>(std::lround(frames)) : 0;
    double value = keyed;
    for (const auto &p : attached->plugins)
      value = runChannel(p->server->record.channel, p->instance, attached->channel, frame, time, value);
    return value;
  });
  channel->envelopes = &envs;
  envelopeChannels_.push_back(std::move(channel));
}

// Every envelope the instances made is an output too, named by where it lies: the item
// whose channel group holds it, the groups below that, and its own name.
void SceneRun::nameEnvelopes() {
  auto &envs = host_.set<EnvelopeServices>();
  std::map<ZqChanGroupID, std::string> itemOfGroup;
  for (std::size_t i = 0; i < scene_.items.size(); ++i)
    if (ZqChanGroupID g = envs.itemGroup(itemIds_[i])) itemOfGroup[g] = scene_.items[i].name;
  for (ZqEnvelopeID e : envs.envelopes()) {
    const auto info = envs.envelope(e);
    std::string name = info->name;
    for (ZqChanGroupID g = info->group; g;) {
      if (auto item = itemOfGroup.find(g); item != itemOfGroup.end()) {
        name = item->second + "/" + name;
        break;
      }
      const auto group = envs.group(g);
      if (!group) break;
      name = group->name + "/" + name;
      g = group->parent;
    }
    envelopeOutputs_.push_back(e);
    channelNames_.push_back(std::move(name));
  }
}

void SceneRun::buildItems() {
  // Every item exists, with its mesh and channel group, before any instance is made:
  // an instance may look at any item of the scene.
  for (std::size_t i = 0; i < scene_.items.size(); ++i) addItem(i);
  for (std::size_t i = 0; i < scene_.items.size(); ++i) {
    addChannels(i);
    addItemPlugins(i);
  }
  addFilters();
  nameEnvelopes();
  readBackground();
}

void SceneRun::addItem(std::size_t i) {
  ItemDoc &doc = scene_.items[i];
  hostItems_.push_back(host_.scene().items().size());
  ZqItemID id = host_.scene().addItem(doc.name, doc.kind);
  itemIds_.push_back(id);
  poses_.emplace_back(doc);
  Item *item = host_.scene().item(id);
  item->position = doc.position;
  item->second = doc.scale;
  host_.set<EnvelopeServices>().giveItemGroup(id, doc.name);
  if (doc.mesh) addMesh(i, id);
}

void SceneRun::addMesh(std::size_t i, ZqItemID id) {
  ItemDoc &doc = scene_.items[i];
  MeshData data;
  // An inline mesh moves into the mesh service rather than being held twice (its maps
  // are most of a big scene's memory); save() takes it back from there.
  const bool inlined = doc.mesh->inlineMesh.has_value();
  if (inlined) {
    data = std::move(*doc.mesh->inlineMesh);
    doc.mesh->inlineMesh = MeshData{};
  } else if (doc.mesh->obj) {
    data = importObj(*doc.mesh->obj, doc.mesh->targets);
  } else {
    data = importGltf(*doc.mesh->gltf, settings_.gltfMaxElements);
  }
  auto obj = std::make_unique<Object>();
  obj->item = i;
  obj->id = id;
  obj->inlined = inlined;
  obj->rest = data.points;
  obj->polygons = data.polygons;
  obj->surface = std::move(data.surface);
  const auto rgb = std::find_if(data.maps.begin(), data.maps.end(),
                                [](const VertexMapData &m) { return m.type == kRgbType && m.dimension == 3; });
  if (rgb != data.maps.end()) {
    obj->colours.assign(data.points.size(), doc.colour);
    for (std::size_t p = 0; p < data.points.size(); ++p)
      if (rgb->has[p]) obj->colours[p] = {rgb->values[3 * p], rgb->values[3 * p + 1], rgb->values[3 * p + 2]};
  }
  try {
    host_.set<MeshServices>().setMesh(id, std::move(data));
  } catch (const HostError &e) {  // the mesh service names the map; here are the file and place
    const auto &file = doc.mesh->obj ? doc.mesh->obj : doc.mesh->gltf;
    throw SceneFormatError(scene_.file.string() + ": /items/" + std::to_string(i) + "/mesh" +
                               (file ? " (" + file->string() + ")" : ""),
                           e.what());
  }
  objects_.push_back(std::move(obj));
}

void SceneRun::addChannels(std::size_t i) {
  const ItemDoc &doc = scene_.items[i];
  const std::string base = "/items/" + std::to_string(i);
  auto &chans = host_.set<ChannelServices>();
  for (std::size_t c = 0; c < doc.channels.size(); ++c) {
    auto ch = std::make_unique<Channel>();
    ch->item = i;
    ch->index = c;
    ch->id = chans.addChannel(doc.name + "." + doc.channels[c].name, doc.channels[c].value);
    ChannelDrive drive;
    drive.value = doc.channels[c].value;
    drive.target = channelTarget(doc.channels[c]);
    drive.item = narrow(i, "items");
    drive.hostItem = narrow(hostItems_[i], "items");
    drive.firstKey = narrow(channelKeys_.size(), "keys");
    drive.keyCount = narrow(doc.channels[c].keys.size(), "keys");
    for (const auto &k : doc.channels[c].keys) channelKeys_.push_back({k.time, k.value});
    if (!doc.channels[c].plugins.empty()) drive.handled = ch.get();
    drives_.push_back(drive);
    for (std::size_t p = 0; p < doc.channels[c].plugins.size(); ++p) {
      const auto &pd = doc.channels[c].plugins[p];
      const std::string where = base + "/channels/" + std::to_string(c) + "/plugins/" + std::to_string(p);
      if (pd.className != ZQ_CLASS_CHANNEL_HANDLER)
        throw SceneFormatError(scene_.file.string() + ": " + where, "expected a ChannelHandler on a channel, found " + pd.className);
      ch->plugins.push_back(makeInstance(pd, itemIds_[i], where));
    }
    channelNames_.push_back(doc.name + "." + doc.channels[c].name);
    channels_.push_back(std::move(ch));
  }
}

void SceneRun::addItemPlugins(std::size_t i) {
  const ItemDoc &doc = scene_.items[i];
  for (std::size_t p = 0; p < doc.plugins.size(); ++p) {
    const auto &pd = doc.plugins[p];
    const std::string where = "/items/" + std::to_string(i) + "/plugins/" + std::to_string(p);
    if (pd.className == ZQ_CLASS_DISPLACEMENT_HANDLER) {
      addDisplacement(i, pd, where);
    } else if (pd.className == ZQ_CLASS_ITEM_MOTION_HANDLER) {
      motions_.push_back(makeInstance(pd, itemIds_[i], where));
      motionItems_.push_back(i);
    } else {
      throw SceneFormatError(scene_.file.string() + ": " + where,
                             "expected a DisplacementHandler or ItemMotionHandler on an item, found " + pd.className);
    }
  }
}

void SceneRun::addDisplacement(std::size_t i, const PluginDoc &pd, const std::string &where) {
  auto obj = std::find_if(objects_.begin(), objects_.end(), [&](const auto &o) { return o->item == i; });
  if (obj == objects_.end())
    throw SceneFormatError(scene_.file.string() + ": " + where, "a DisplacementHandler needs an object with a mesh");
  auto inst = makeInstance(pd, itemIds_[i], where);
  inst->commands = &host_.set<CommandServices>();
  inst->listener = inst->commands->newTimeFor(inst->server->frame, inst->instance);
  if (!inst->server->record.displacement.evaluate)
    throw HostError(scene_.file.string() + ": " + where + ": the server installed no evaluate");
  (*obj)->evaluators.emplace_back(inst->server->record.displacement.evaluate, inst->instance);
  (*obj)->handlers.push_back(std::move(inst));
}

void SceneRun::addFilters() {
  for (std::size_t p = 0; p < scene_.filters.size(); ++p) {
    const auto &pd = scene_.filters[p];
    const std::string where = "/filters/" + std::to_string(p);
    if (pd.className != ZQ_CLASS_IMAGE_FILTER_HANDLER)
      throw SceneFormatError(scene_.file.string() + ": " + where, "expected an ImageFilterHandler, found " + pd.className);
    filters_.push_back(makeInstance(pd, nullptr, where));
  }
}

void SceneRun::readBackground() {
  if (!scene_.background) return;
  // The image names itself in the reader's message; the scene's place says who asked.
  try {
    background_ = readPng(*scene_.background);
  } catch (const HostError &e) {
    throw SceneFormatError(scene_.file.string() + ": /background", e.what());
  }
}

std::vector<std::string> SceneRun::objectNames() const {
  std::vector<std::string> out;
  for (const auto &o : objects_) out.push_back(scene_.items[o->item].name);
  return out;
}

std::size_t SceneRun::objectItem(std::size_t object) const { return objects_.at(object)->item; }

std::array<double, 3> SceneRun::itemRotation(std::size_t item) const { return poses_.at(item).rotation; }

double SceneRun::itemIntensity(std::size_t item) const { return poses_.at(item).intensity; }

const std::vector<std::array<float, 3>> &SceneRun::pointColours(std::size_t object) const {
  return objects_.at(object)->colours;
}

const std::vector<std::vector<std::uint32_t>> &SceneRun::polygons(std::size_t object) const {
  return objects_.at(object)->polygons;
}

const SurfaceData &SceneRun::surface(std::size_t object) const { return objects_.at(object)->surface; }

std::size_t SceneRun::instanceCount() const {
  std::size_t n = motions_.size() + filters_.size();
  for (const auto &o : objects_) n += o->handlers.size();
  for (const auto &c : channels_) n += c->plugins.size();
  for (const auto &e : envelopeChannels_) n += e->plugins.size();
  return n;
}

std::vector<SceneRun::InstanceView> SceneRun::instances() const {
  // Gathered by item and by owner first: a walk of every list for every item would take
  // the square of a big scene's items.
  std::map<std::string_view, std::vector<const EnvelopeChannel *>> envelopesOf;
  for (const auto &e : envelopeChannels_) envelopesOf[e->owner].push_back(e.get());
  std::vector<std::vector<const Instance *>> ofItem(scene_.items.size());
  for (const auto &c : channels_)
    for (const auto &p : c->plugins) ofItem[c->item].push_back(p.get());
  for (const auto &o : objects_)
    for (const auto &h : o->handlers) ofItem[o->item].push_back(h.get());
  for (std::size_t m = 0; m < motions_.size(); ++m) ofItem[motionItems_[m]].push_back(motions_[m].get());

  std::vector<InstanceView> out;
  auto add = [&](const Instance &i) {
    out.push_back({i.where, i.server->className, i.server->serverName, i.server->module, i.instance, &i.server->record});
    // The handlers on the envelopes it made follow it.
    if (auto found = envelopesOf.find(i.where); found != envelopesOf.end())
      for (const EnvelopeChannel *e : found->second)
        for (const auto &p : e->plugins)
          out.push_back({p->where, p->server->className, p->server->serverName, p->server->module, p->instance,
                         &p->server->record});
  };
  for (const auto &item : ofItem)
    for (const Instance *i : item) add(*i);
  for (const auto &f : filters_) add(*f);
  return out;
}

void SceneRun::displace(Object &object, std::int32_t frame, double time,
                        std::vector<std::array<double, 3>> &into) {
  for (const auto &h : object.handlers)
    if (h->server->frame.newTime) {
      const ModuleCall call = calling(*h->server, "newTime", frame);
      h->server->frame.newTime(h->instance, frame, time);
    }
  if (object.handlers.empty()) {
    into.assign(object.rest.begin(), object.rest.end());
    return;
  }
  const std::size_t n = object.rest.size();
  into.resize(n);
  // Below a thousand points a frame's work is too small to share.
  const int workers = static_cast<int>(std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max(1, settings_.threads)), 1, std::max<std::size_t>(1, n / 1024)));
  auto &meshes = host_.set<MeshServices>();
  while (object.leases.size() < static_cast<std::size_t>(workers)) object.leases.push_back(meshes.lease(object.id));

  Displacement work;
  work.object = &object;
  work.out = into.data();
  work.plan(n, workers);
  auto job = [](void *data, int worker) { static_cast<Displacement *>(data)->work(worker); };
  // The workers run inside this call; with several handlers on one object the report
  // names the first.
  const ModuleCall call = calling(*object.handlers.front()->server, "evaluate", frame);
  if (workers == 1) {
    job(&work, 0);
    return;
  }
  if (!pool_) pool_ = std::make_unique<WorkerPool>();
  pool_->run(workers, job, &work);
}

FrameResult SceneRun::evaluate(std::int32_t frame) {
  FrameResult out;
  evaluate(frame, out);
  return out;
}

void SceneRun::evaluate(std::int32_t frame, FrameResult &out) {
  const auto start = Clock::now();
  out.frame = frame;
  out.time = frame / scene_.framesPerSecond;
  out.channels.clear();
  out.image = Image{};
  out.renderSeconds = out.filterSeconds = 0;
  host_.scene().frame = frame;

  out.channels.reserve(channels_.size() + envelopeOutputs_.size());
  const auto t0 = Clock::now();
  driveChannels(frame, out);
  moveItems(frame, out.time);
  out.objects.resize(objects_.size());
  for (std::size_t o = 0; o < objects_.size(); ++o) displace(*objects_[o], frame, out.time, out.objects[o]);
  // The envelopes' values, as the instances read them at this time.
  auto &envs = host_.set<EnvelopeServices>();
  for (ZqEnvelopeID e : envelopeOutputs_) out.channels.push_back(envs.channelValue(e, out.time));
  double moduleTime = seconds(t0);

  if (settings_.render) moduleTime += render(frame, out);
  out.moduleSeconds = moduleTime;
  out.hostSeconds = seconds(start) - moduleTime;
}

// Items start each frame from their own settings; the channels, each through its
// handlers, act on that. A channel sets what it drives at every frame, so the settings
// are not copied afresh each frame: only what a motion handler moved goes back first.
// Positions and scales are set in the host's items themselves, where a motion handler
// reads them.
void SceneRun::driveChannels(std::int32_t frame, FrameResult &out) {
  Scene &hostScene = host_.scene();
  for (std::size_t i : motionItems_) hostScene.at(hostItems_[i]).position = scene_.items[i].position;
  const EnvelopeKey *keys = channelKeys_.data();
  for (const ChannelDrive &d : drives_) {
    double value = d.keyCount == 0 ? d.value : evaluateKeys(keys + d.firstKey, d.keyCount, out.time);
    if (d.handled)
      for (const auto &p : d.handled->plugins) {
        const ModuleCall call = calling(*p->server, "evaluate", frame);
        value = runChannel(p->server->record.channel, p->instance, d.handled->id, frame, out.time, value);
      }
    out.channels.push_back(value);
    switch (d.target.setting) {
      case ChannelTarget::Setting::Position: hostScene.at(d.hostItem).position[d.target.axis] = value; break;
      case ChannelTarget::Setting::Scale: hostScene.at(d.hostItem).second[d.target.axis] = value; break;
      case ChannelTarget::Setting::Rotation: poses_[d.item].rotation[d.target.axis] = value; break;
      case ChannelTarget::Setting::Intensity: poses_[d.item].intensity = value; break;
      case ChannelTarget::Setting::None: break;
    }
  }
}

// The motion handlers move their items, each from where its channels put it.
void SceneRun::moveItems(std::int32_t frame, double time) {
  Scene &hostScene = host_.scene();
  for (std::size_t m = 0; m < motions_.size(); ++m) {
    const std::size_t i = motionItems_[m];
    const ModuleCall call = calling(*motions_[m]->server, "evaluate", frame);
    MotionResult r = runMotion(motions_[m]->server->record.motion, motions_[m]->instance, itemIds_[i], frame, time);
    hostScene.at(hostItems_[i]).position = r.position;
  }
}

// The displaced objects drawn where their items stand, as the camera sees them, then
// the image filters over the picture. Gives the time spent in the filters.
double SceneRun::render(std::int32_t frame, FrameResult &out) {
  std::vector<std::vector<Vec3>> scaled(objects_.size());
  std::vector<RenderObject> objects;
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const Object &obj = *objects_[o];
    const Item &item = host_.scene().at(hostItems_[obj.item]);
    scaled[o] = out.objects[o];
    const Rotation turn(poses_[obj.item].rotation);
    for (auto &p : scaled[o]) {
      for (int k = 0; k < 3; ++k) p[k] *= item.second[k];
      p = turn(p);
    }
    objects.push_back({scaled[o], obj.polygons, item.position, scene_.items[obj.item].colour, obj.colours});
  }
  Camera camera;
  Light light;
  for (std::size_t i = scene_.items.size(); i-- > 0;) {
    const ItemDoc &doc = scene_.items[i];
    if (doc.kind == ItemKind::Camera) camera = {host_.scene().at(hostItems_[i]).position, doc.target, doc.fieldOfView};
    if (doc.kind == ItemKind::Light) light = {doc.direction, poses_[i].intensity, {1, 1, 1}};
  }
  RenderSettings rs;
  rs.width = scene_.width;
  rs.height = scene_.height;
  rs.background = background_ ? &*background_ : nullptr;
  rs.threads = settings_.threads;
  rs.parallel = [this](int workers, WorkerPool::Job job, void *data) {
    if (!pool_) pool_ = std::make_unique<WorkerPool>();
    pool_->run(workers, job, data);
  };
  const auto tr = Clock::now();
  out.image = renderScene(objects, camera, light, rs);
  out.renderSeconds = seconds(tr);
  const auto tf = Clock::now();
  for (const auto &f : filters_) {
    const ModuleCall call = calling(*f->server, "evaluate", frame);
    out.image = runFilter(f->server->record.filter, f->instance, out.image, frame).image;
  }
  out.filterSeconds = seconds(tf);
  return out.filterSeconds;
}

SceneDocument SceneRun::save() const {
  SceneDocument doc = scene_;
  // Found by item and by owner once, not searched for every entry.
  std::map<std::pair<std::string_view, std::string_view>, const EnvelopeChannel *> envelopeChannel;
  for (const auto &e : envelopeChannels_) envelopeChannel[{e->owner, e->path}] = e.get();
  std::map<std::pair<std::size_t, std::size_t>, const Channel *> channelOf;
  for (const auto &x : channels_) channelOf[{x->item, x->index}] = x.get();
  std::vector<const Object *> objectOf(scene_.items.size(), nullptr);
  for (const auto &o : objects_) objectOf[o->item] = o.get();
  std::function<void(const Instance &, PluginDoc &)> saveOne = [&](const Instance &inst, PluginDoc &pd) {
    if (!inst.server->inst.save) return;
    StreamWriter w;
    const ModuleCall call = calling(*inst.server, "save");
    inst.server->inst.save(inst.instance, w.record());
    pd.data = w.take();
    // What the user set in the graph and texture editors is in the data now; panel edits
    // stay, since not every instance saves everything its panel sets. The channel
    // handlers on envelopes stay too, each with its own data.
    std::vector<EnvelopeDoc> handled;
    for (auto &e : pd.envelopes) {
      if (e.plugins.empty()) continue;
      e.keys.clear();
      if (auto found = envelopeChannel.find({inst.where, e.path}); found != envelopeChannel.end())
        for (std::size_t q = 0; q < e.plugins.size() && q < found->second->plugins.size(); ++q)
          saveOne(*found->second->plugins[q], e.plugins[q]);
      handled.push_back(std::move(e));
    }
    pd.envelopes = std::move(handled);
    pd.texture.reset();
  };
  std::size_t motion = 0;
  for (std::size_t i = 0; i < doc.items.size(); ++i) {
    auto &item = doc.items[i];
    for (std::size_t c = 0; c < item.channels.size(); ++c) {
      const Channel *ch = channelOf.at({i, c});
      for (std::size_t p = 0; p < item.channels[c].plugins.size(); ++p)
        saveOne(*ch->plugins[p], item.channels[c].plugins[p]);
    }
    std::size_t displacement = 0;
    const Object *obj = objectOf[i];
    if (obj && obj->inlined) item.mesh->inlineMesh = host_.set<MeshServices>().meshData(obj->id);
    for (auto &pd : item.plugins) {
      if (pd.className == ZQ_CLASS_DISPLACEMENT_HANDLER) saveOne(*obj->handlers[displacement++], pd);
      else saveOne(*motions_[motion++], pd);
    }
  }
  for (std::size_t f = 0; f < doc.filters.size(); ++f) saveOne(*filters_[f], doc.filters[f]);
  return doc;
}

}  // namespace zq
