/*
 * Answers questions about a built run without changing it: its objects, item poses, meshes and
 * plug-in instances. Objects and items are numbered separately, as only items with a mesh have an
 * object; objectItem() leads from one to the other. Lookups by index are range-checked and throw
 * on a bad one.
 */
#include "scene_parts.hpp"

#include <map>
#include <string_view>

namespace zq {

std::vector<std::string> SceneRun::objectNames() const {
  std::vector<std::string> out;
  for (const auto &o : objects_) out.push_back(scene_.items[o->item].name);
  return out;
}

std::size_t SceneRun::objectItem(std::size_t object) const { return objects_.at(object)->item; }

std::array<double, 3> SceneRun::itemRotation(std::size_t item) const { return poses_.at(item).rotation; }

double SceneRun::itemIntensity(std::size_t item) const { return poses_.at(item).intensity; }

// Empty when the mesh has no RGB map, so check before indexing by point.
const std::vector<std::array<float, 3>> &SceneRun::pointColours(std::size_t object) const {
  return objects_.at(object)->colours;
}

const PolygonList &SceneRun::polygons(std::size_t object) const { return objects_.at(object)->polygons; }

const SurfaceData &SceneRun::surface(std::size_t object) const { return objects_.at(object)->surface; }

// Joins two stores: position and scale come from the host's item, rotation and intensity from
// poses_. After a frame this is the pose its channels and motion handlers left.
SceneRun::ItemPose SceneRun::itemPose(std::size_t item) const {
  const Item &it = host_.scene().at(hostItems_.at(item));
  return {it.position, poses_.at(item).rotation, it.second, poses_.at(item).intensity};
}

// Asks the mesh service because addMesh() moved the mesh there.
MeshData SceneRun::objectMesh(std::size_t object) const {
  return host_.set<MeshServices>().meshData(objects_.at(object)->id);
}

std::vector<std::string> SceneRun::displacementServers(std::size_t object) const {
  std::vector<std::string> out;
  for (const auto &h : objects_.at(object)->handlers) out.push_back(h->handler.server().serverName());
  return out;
}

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
  // The keys are views of each owner string, valid because envelopeChannels_ does not change
  // during this call.
  for (const auto &e : envelopeChannels_) envelopesOf[e->owner].push_back(e.get());
  // The three fills below set the order within an item: channel handlers, then displacement
  // handlers, then motion handlers.
  std::vector<std::vector<const Instance *>> ofItem(scene_.items.size());
  for (const auto &c : channels_)
    for (const auto &p : c->plugins) ofItem[c->item].push_back(p.get());
  for (const auto &o : objects_)
    for (const auto &h : o->handlers) ofItem[o->item].push_back(h.get());
  for (std::size_t m = 0; m < motions_.size(); ++m) ofItem[motionItems_[m]].push_back(motions_[m].get());

  std::vector<InstanceView> out;
  // The view carries raw pointers to the instance's handler and server, so it must not be used
  // after the run is torn down.
  auto view = [](const Instance &i) -> InstanceView {
    const HandlerServer &s = i.handler.server();
    return {i.where, i.path, s.handlerClass(), s.serverName(), s.module(), i.handler.get(), &i.handler};
  };
  // An envelope channel's owner and an instance's where are both the text of the same scene path,
  // which is what makes this lookup match.
  auto add = [&](const Instance &i) {
    out.push_back(view(i));
    // The handlers on the envelopes it made follow it.
    if (auto found = envelopesOf.find(i.where); found != envelopesOf.end())
      for (const EnvelopeChannel *e : found->second)
        for (const auto &p : e->plugins) out.push_back(view(*p));
  };
  for (const auto &item : ofItem)
    for (const Instance *i : item) add(*i);
  // Filters have no item, so they come after all the items' instances.
  for (const auto &f : filters_) add(*f);
  return out;
}

}  // namespace zq
