#include "scene_parts.hpp"

#include <functional>
#include <map>

#include "zqhost/stream.hpp"

namespace zq {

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
    if (!inst.handler.saves()) return;
    StreamWriter w;
    inst.handler.save(w.record());
    pd.data = w.take();
    // What the user set in the graph and texture editors is in the data now; panel edits
    // stay, since not every instance saves everything its panel sets. The channel
    // handlers on envelopes stay too, each with its own data.
    std::vector<EnvelopeDoc> handled;
    for (auto &e : pd.envelopes) {
      if (e.plugins.empty() && !e.range) continue;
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
      if (pd.className == ZQ_CLASS_DISPLACEMENT_HANDLER)
        saveOne(*obj->handlers[displacement++], pd);
      else
        saveOne(*motions_[motion++], pd);
    }
  }
  for (std::size_t f = 0; f < doc.filters.size(); ++f) saveOne(*filters_[f], doc.filters[f]);
  return doc;
}

}  // namespace zq
