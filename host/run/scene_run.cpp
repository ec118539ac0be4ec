#include "scene_parts.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "worker_pool.hpp"
#include "zqhost/evaluation.hpp"

namespace zq {

SceneRun::SceneRun(Host &host, SceneDocument scene, RunSettings settings)
    : host_(host), scene_(std::move(scene)), settings_(std::move(settings)) {
  try {
    host_.scene().framesPerSecond = scene_.framesPerSecond;
    host_.scene().firstFrame = scene_.firstFrame;
    host_.scene().lastFrame = scene_.lastFrame;
    servers_.load(scene_, settings_.pluginDir, host_.messages());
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
      for (const auto &p : d.handled->plugins) value = runChannel(p->handler, d.handled->id, frame, out.time, value);
    if (d.range) value = d.range->clamp(value);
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
    const MotionResult r = runMotion(motions_[m]->handler, itemIds_[i], frame, time);
    hostScene.at(hostItems_[i]).position = r.position;
  }
}

}  // namespace zq
