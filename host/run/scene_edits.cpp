#include "scene_parts.hpp"

#include <cmath>
#include <optional>

#include "texture_layers.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/textures.hpp"
#include "zqhost/xpanel.hpp"

namespace zq {

namespace {

// The envelopes under a channel group as "Group/Envelope" paths, for messages.
std::string envelopePaths(const EnvelopeServices &envs, ZqChanGroupID top) {
  std::string out;
  for (const auto &p : envs.envelopePaths(top)) out += (out.empty() ? "" : ", ") + p;
  return out.empty() ? "none" : out;
}

}  // namespace

// The user opens the instance's panel and makes the scene's edits in it, in order. An
// interface either hands the host a value panel (InterfaceRecord slot 1) or opens its own
// options panel through "ZQPanelServices", embedding the value panel there.
void SceneRun::editPanel(Instance &inst, const PluginDoc &doc, const std::string &at) {
  const std::string iface = interfaceClassOf(doc.className);
  const Module *m = inst.handler.server().module();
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
  const std::int32_t result =
      openInterface(host_, *m, iface, doc.server, inst.handler.get(), rec, [&](ZqPanelID, ZqXPanelID embedded) {
        edited = true;
        edit(embedded);
      });
  if (edited) return;  // the module closed its options panel, and the value panel with it
  if (result != ZQ_ACTIVATE_READY || !rec.panel)
    throw HostError(at + "/panel: " + doc.server + " gave no value panel (activation result " + std::to_string(result) +
                    ")");
  struct Closer {
    XPanelServices &values;
    ZqXPanelID panel;
    ~Closer() { values.destroy(panel); }
  } closer{values, rec.panel};
  edit(rec.panel);
}

void SceneRun::applyEdits(Instance &inst, const PluginDoc &doc, ZqItemID item) {
  const std::string at = scene_.file.string() + ": " + inst.where;
  if (!doc.panel.empty()) editPanel(inst, doc, at);
  if (!doc.envelopes.empty()) {
    auto &envs = host_.set<EnvelopeServices>();
    for (const auto &entry : doc.envelopes) {
      const std::string &path = entry.path;
      const std::optional<ZqEnvelopeID> env = envs.findEnvelopePath(envs.itemGroup(item), path);
      if (!env)
        throw SceneFormatError(at + "/envelopes/" + path,
                               "no envelope \"" + path + "\" under the item's channel group (the envelopes there: " +
                                   envelopePaths(envs, envs.itemGroup(item)) + "); expected Group/Envelope");
      for (const auto &k : entry.keys) envs.userSetKey(*env, k.time, k.value);
      if (!entry.plugins.empty() || entry.range) attachEnvelopeHandlers(entry, *env, item, inst.path);
    }
  }
  if (doc.texture) {
    auto &textures = host_.set<TextureServices>();
    const ZqTextureID found = textures.newestWithUserData(inst.handler.get());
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
// envelope's keyed value whenever it is asked for the envelope's value, then clamps the
// result into the entry's range, if it has one.
void SceneRun::attachEnvelopeHandlers(const EnvelopeDoc &doc, ZqEnvelopeID envelope, ZqItemID item,
                                      const ScenePath &owner) {
  auto channel = std::make_unique<EnvelopeChannel>();
  channel->owner = owner.text();
  channel->path = doc.path;
  channel->envelope = envelope;
  channel->range = doc.range;
  const Item *it = host_.scene().item(item);
  channel->channel = host_.set<ChannelServices>().addChannel((it ? it->name : std::string()) + "/" + doc.path);
  for (std::size_t q = 0; q < doc.plugins.size(); ++q) {
    const PluginDoc &pd = doc.plugins[q];
    const ScenePath path = owner.onEnvelope(doc.path, q);
    const std::string at = path.text();
    if (pd.className != ZQ_CLASS_CHANNEL_HANDLER)
      throw SceneFormatError(scene_.file.string() + ": " + at,
                             "expected a ChannelHandler on an envelope, found " + pd.className);
    auto inst = makeInstance(pd, item, path);
    if (!inst->handler.evaluates())
      throw HostError(scene_.file.string() + ": " + at + ": " + pd.server + " installed no evaluate");
    channel->plugins.push_back(std::move(inst));
  }
  const double fps = scene_.framesPerSecond;
  EnvelopeChannel *attached = channel.get();
  auto &envs = host_.set<EnvelopeServices>();
  envs.attachHandlers(envelope, [attached, fps](double time, double keyed) {
    const double frames = time * fps;
    const auto frame =
        std::isfinite(frames) && std::abs(frames) < 2e9 ? static_cast<std::int32_t>(std::lround(frames)) : 0;
    double value = keyed;
    for (const auto &p : attached->plugins) value = runChannel(p->handler, attached->channel, frame, time, value);
    return attached->range ? attached->range->clamp(value) : value;
  });
  channel->envelopes = &envs;
  envelopeChannels_.push_back(std::move(channel));
}

}  // namespace zq
