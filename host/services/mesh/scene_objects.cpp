// "Scene Objects" and "ZQ Object Info 2": the scene's list of maps by type, and an
// object's mesh accessor.
#include <set>

#include "mesh_state.hpp"

namespace zq {
namespace {

// Answers modules' questions about map names and mesh accessors through plain functions that find
// the service by way of the current host and trace each call. Both name queries read sceneMaps,
// which builds a list per type on demand and reuses it until the revision moves on.
MeshServices &meshes() { return Host::current().set<MeshServices>(); }

std::int32_t numVMaps(std::uint32_t type) {
  auto n = static_cast<std::int32_t>(meshes().sceneMaps(type).size());
  Host::current().trace().record(ZQ_SCENE_OBJECTS, 6, {traced(type)}, traced(n));
  return n;
}

// With two names, 0 and 1 are valid while -1 and 2 give null. The text belongs to the cached list,
// so a later rebuild can invalidate it.
const char *vmapName(std::uint32_t type, std::int32_t index) {
  const auto &names = meshes().sceneMaps(type);
  const char *name = index >= 0 && static_cast<std::size_t>(index) < names.size()
                         ? names[static_cast<std::size_t>(index)].c_str()
                         : nullptr;
  Host::current().trace().record(ZQ_SCENE_OBJECTS, 7, {traced(type), traced(index)}, traced(name));
  return name;
}

const MeshAccessor *meshInfo(ZqItemID item, std::int32_t mode) {
  const MeshAccessor *a = meshes().accessor(item);
  Host::current().trace().record(ZQ_OBJECT_INFO, 5, {traced(item), traced(mode)}, traced(a));
  return a;
}

}  // namespace

const std::vector<std::string> &MeshServices::sceneMaps(std::uint32_t type) {
  SceneList &list = sceneLists_[type];
  // A stamp of zero never counts as current, so such a list is built again.
  if (list.revision == revision_ && list.revision != 0) return list.names;
  // Objects in scene order, each mesh's maps in its order, every name once.
  list.names.clear();
  std::set<std::string, std::less<>> seen;
  for (const Item &item : host_->scene().items()) {
    auto it = meshes_.find(item.id);
    if (it == meshes_.end()) continue;
    for (const auto &m : it->second->maps)
      if (m->type == type && seen.insert(m->name).second) list.names.push_back(m->name);
  }
  list.revision = revision_;
  return list.names;
}

void MeshServices::install(Host &host) {
  host_ = &host;
  sceneObjects_.numVMaps = &numVMaps;
  sceneObjects_.vmapName = &vmapName;
  objectInfo_.meshInfo = &meshInfo;
  host.services().add(ZQ_SCENE_OBJECTS, &sceneObjects_);
  host.services().add(ZQ_OBJECT_INFO, &objectInfo_);
  host.trace().watch([this] { traceSwitched(); });
}

ZQ_HOST_SERVICE_SET(MeshServices);

}  // namespace zq
