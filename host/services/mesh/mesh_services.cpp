// Meshes attached to object items: building the service's own form from MeshData,
// editing maps, handing out accessors, and the map-handle table.
#include <algorithm>
#include <cstdio>

#include "mesh_state.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/saved_items.hpp"

namespace zq {
namespace {

std::string itemText(ZqItemID item) { return handleText(item); }

std::string mapText(std::uint32_t type, std::string_view name) {
  return fourccText(type) + " map \"" + std::string(name) + "\"";
}

void checkMap(const VertexMapData &m, std::size_t points) {
  const std::string what = mapText(m.type, m.name);
  if (m.dimension < 1) throw HostError(what + ": dimension " + std::to_string(m.dimension) +
                                       ", expected 1 or more");
  if (m.type == kMorfType && m.dimension != 3)
    throw HostError(what + ": dimension " + std::to_string(m.dimension) +
                    ", expected 3 (a MORF map holds three offsets a point)");
  if (m.has.size() != points || m.values.size() != points * static_cast<std::size_t>(m.dimension))
    throw HostError(what + ": " + std::to_string(m.has.size()) + " has-value flags and " +
                    std::to_string(m.values.size()) + " values, expected " +
                    std::to_string(points) + " and " +
                    std::to_string(points * static_cast<std::size_t>(m.dimension)) +
                    " for the mesh's " + std::to_string(points) + " points");
}

}  // namespace

AccessorLease::AccessorLease(AccessorLease &&other) noexcept : state_(std::move(other.state_)) {}

AccessorLease &AccessorLease::operator=(AccessorLease &&other) noexcept {
  if (this != &other) {
    if (state_ && state_->set) state_->set->forget(state_.get());
    state_ = std::move(other.state_);
  }
  return *this;
}

AccessorLease::~AccessorLease() {
  if (state_ && state_->set) state_->set->forget(state_.get());
}

MeshServices::MeshServices() = default;

MeshServices::~MeshServices() {
  // Leases that outlive the host keep their state but no longer point into it.
  for (auto &[item, mesh] : meshes_)
    for (AccessorState *a : mesh->accessors) {
      a->mesh = nullptr;
      a->selected = nullptr;
      a->set = nullptr;
    }
}

std::unique_ptr<AccessorState> MeshServices::makeAccessor(MeshState &mesh) {
  auto a = std::make_unique<AccessorState>();
  fillAccessorTable(a->table);
  a->table.hostData = a.get();
  a->set = this;
  a->mesh = &mesh;
  a->trace = &host_->trace();
  mesh.accessors.push_back(a.get());
  return a;
}

void MeshServices::forget(AccessorState *state) {
  if (state->mesh) {
    auto &list = state->mesh->accessors;
    list.erase(std::remove(list.begin(), list.end(), state), list.end());
  }
  state->mesh = nullptr;
  state->selected = nullptr;
}

void MeshServices::dropSelections(MeshState &mesh) {
  for (AccessorState *a : mesh.accessors) a->selected = nullptr;
}

MeshState &MeshServices::need(ZqItemID item, const char *what) {
  auto it = meshes_.find(item);
  if (it == meshes_.end())
    throw HostError(std::string(what) + ": item " + itemText(item) + " has no mesh");
  return *it->second;
}

const MeshState &MeshServices::need(ZqItemID item, const char *what) const {
  return const_cast<MeshServices *>(this)->need(item, what);
}

MapState &MeshServices::needMap(MeshState &mesh, std::uint32_t type, std::string_view map,
                                const char *what) {
  for (auto &m : mesh.maps)
    if (m->data.type == type && m->data.name == map) return *m;
  throw HostError(std::string(what) + ": the mesh of item " + itemText(mesh.item) +
                  " has no " + mapText(type, map));
}

void MeshServices::setMesh(ZqItemID item, MeshData data) {
  for (std::size_t i = 0; i < data.maps.size(); ++i) {
    checkMap(data.maps[i], data.points.size());
    for (std::size_t j = 0; j < i; ++j)
      if (data.maps[j].type == data.maps[i].type && data.maps[j].name == data.maps[i].name)
        throw HostError(mapText(data.maps[i].type, data.maps[i].name) +
                        ": appears twice in one mesh, expected each name once per type");
  }
  auto &slot = meshes_[item];
  if (!slot) {
    slot = std::make_unique<MeshState>();
    slot->item = item;
    slot->own = makeAccessor(*slot);
  }
  MeshState &mesh = *slot;
  for (auto &m : mesh.maps) handles_[reinterpret_cast<std::uintptr_t>(m->handle) - 1] = nullptr;
  mesh.maps.clear();
  dropSelections(mesh);
  mesh.points = std::move(data.points);
  mesh.polygons = std::move(data.polygons);
  for (auto &m : data.maps) addMap(item, std::move(m));
  changed();
}

void MeshServices::addMap(ZqItemID item, VertexMapData map) {
  MeshState &mesh = need(item, "addMap");
  checkMap(map, mesh.points.size());
  for (auto &m : mesh.maps)
    if (m->data.type == map.type && m->data.name == map.name)
      throw HostError("addMap: " + mapText(map.type, map.name) + " is already in the mesh");
  auto state = std::make_unique<MapState>();
  state->data = std::move(map);
  state->pack();
  state->mesh = &mesh;
  handles_.push_back(state.get());
  state->handle = reinterpret_cast<ZqVMapID>(static_cast<std::uintptr_t>(handles_.size()));
  mesh.maps.push_back(std::move(state));
  changed();
}

bool MeshServices::hasMesh(ZqItemID item) const { return meshes_.contains(item); }

void MeshServices::removeMesh(ZqItemID item) {
  auto it = meshes_.find(item);
  if (it == meshes_.end()) return;
  for (auto &m : it->second->maps) handles_[reinterpret_cast<std::uintptr_t>(m->handle) - 1] = nullptr;
  for (AccessorState *a : it->second->accessors) {
    a->mesh = nullptr;
    a->selected = nullptr;
  }
  meshes_.erase(it);
  changed();
}

const std::vector<std::array<double, 3>> &MeshServices::points(ZqItemID item) const {
  return need(item, "points").points;
}

const VertexMapData *MeshServices::map(ZqItemID item, std::uint32_t type,
                                       std::string_view name) const {
  for (const auto &m : need(item, "map").maps)
    if (m->data.type == type && m->data.name == name) return &m->data;
  return nullptr;
}

void MeshServices::setValue(ZqItemID item, std::uint32_t type, std::string_view map,
                            std::size_t point, const float *values) {
  MeshState &mesh = need(item, "setValue");
  MapState &m = needMap(mesh, type, map, "setValue");
  if (point >= mesh.points.size())
    throw HostError("setValue: point " + std::to_string(point) + " of " + mapText(type, map) +
                    ", expected below the mesh's " + std::to_string(mesh.points.size()) +
                    " points");
  m.data.set(point, values);
  m.repack(point);
}

void MeshServices::clearValue(ZqItemID item, std::uint32_t type, std::string_view map,
                              std::size_t point) {
  MeshState &mesh = need(item, "clearValue");
  MapState &m = needMap(mesh, type, map, "clearValue");
  if (point < m.data.has.size()) {
    m.data.has[point] = 0;
    m.repack(point);
  }
}

void MeshServices::renameMap(ZqItemID item, std::uint32_t type, std::string_view map,
                             std::string newName) {
  MeshState &mesh = need(item, "renameMap");
  MapState &m = needMap(mesh, type, map, "renameMap");
  for (auto &other : mesh.maps)
    if (other.get() != &m && other->data.type == type && other->data.name == newName)
      throw HostError("renameMap: " + mapText(type, newName) + " is already in the mesh");
  m.data.name = std::move(newName);
  dropSelections(mesh);
  changed();
}

void MeshServices::removeMap(ZqItemID item, std::uint32_t type, std::string_view map) {
  MeshState &mesh = need(item, "removeMap");
  MapState &m = needMap(mesh, type, map, "removeMap");
  handles_[reinterpret_cast<std::uintptr_t>(m.handle) - 1] = nullptr;
  dropSelections(mesh);
  mesh.maps.erase(std::find_if(mesh.maps.begin(), mesh.maps.end(),
                               [&](const auto &p) { return p.get() == &m; }));
  changed();
}

ZqVMapID MeshServices::mapHandle(ZqItemID item, std::uint32_t type, std::string_view map) const {
  auto it = meshes_.find(item);
  if (it == meshes_.end()) return nullptr;
  for (const auto &m : it->second->maps)
    if (m->data.type == type && m->data.name == map) return m->handle;
  return nullptr;
}

MeshAccessor *MeshServices::accessor(ZqItemID item) {
  auto it = meshes_.find(item);
  return it == meshes_.end() ? nullptr : &it->second->own->table;
}

AccessorLease MeshServices::lease(ZqItemID item) {
  AccessorLease lease;
  auto it = meshes_.find(item);
  if (it != meshes_.end()) lease.state_ = makeAccessor(*it->second);
  return lease;
}

void MeshServices::renumber(ZqItemID oldId, ZqItemID newId) {
  auto node = meshes_.extract(oldId);
  if (node.empty()) return;
  node.key() = newId;
  node.mapped()->item = newId;
  meshes_.insert(std::move(node));
  changed();
}

}  // namespace zq
