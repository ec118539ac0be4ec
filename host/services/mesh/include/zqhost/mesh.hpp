// Meshes of the scene's object items and the services over them: "Scene Objects" (the
// scene's vertex maps by type), "ZQ Object Info 2" (an object's mesh accessor) and the
// mesh accessor itself.
//
// The accessor is the per-point path of every displacement, so its two per-point
// operations are a few loads each: a point ID is the point's index plus one; a map handle
// indexes the service's table of map slots, and a slot carries what a value read needs
// (the map's dense values, dimension floats per point, and its presence bitmap); select
// by handle copies that into the accessor, so the value read touches the accessor and
// the map's own memory only. Nothing on that path looks a name up, hashes, allocates or
// locks; with the call trace on, each call is also recorded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zq_object_info.h"
#include "zq_scene_objects.h"
#include "zqhost/host.hpp"
#include "zqhost/mesh_data.hpp"

namespace zq {

class MeshServices;
struct MeshState;
struct MapState;

// A map as a value read of any kind needs it, made once with the map. values and present
// stay put while the map exists (edits change them in place).
struct MapView {
  const float *values = nullptr;           // dimension floats per point
  const std::uint64_t *present = nullptr;  // bit i % 64 of word i / 64: point i has a value
  std::size_t points = 0;
  std::size_t dimension = 0;
};

// The view of no map.
inline constexpr MapView kNoMap{};

// What select by handle copies into the accessor, four words made once with the map; the
// morph offsets' path reads the first three and nothing else of the map. triplePoints is
// the map's point count for a map of three floats a point (a morph offset's), 0 for any
// other, so that the value read's one bounds test is also its test of the dimension;
// every other case (another dimension, a point past the map, no map selected) takes the
// slow path, through the view.
struct MapSelection {
  const float *values = nullptr;
  const std::uint64_t *present = nullptr;
  std::size_t triplePoints = 0;
  const MapView *view = &kNoMap;
};

// A handle's slot: the selection and the map's mesh (null once the map is gone), so that
// an accessor selects only its own mesh's maps.
struct MapSlot {
  MapSelection selection;
  const MeshState *mesh = nullptr;
};

// One accessor's state. The table comes first, so the MeshAccessor pointer a module
// holds is the address of this record; the record is cache-line aligned so that
// workers' accessors never share a line.
struct alignas(64) AccessorState {
  MeshAccessor table{};
  // The selected map, then what select by handle's fast path reads, then the cold rest.
  MapSelection selected;
  const MapSlot *slots = nullptr;  // none, count 0, once the mesh went
  std::size_t slotCount = 0;
  // What a slot's mesh must be for select by handle's fast path: the mesh, or, while the
  // trace is on or once the mesh went, this record's own address, which no slot holds.
  // So the fast paths test neither the trace switch nor the mesh: with the trace on,
  // every select takes the slow path, and the selection it makes has triplePoints 0, so
  // every value read does too; both check in full and record the call.
  const void *owner = nullptr;
  CallTrace *trace = nullptr;
  MeshState *mesh = nullptr;
  MeshServices *set = nullptr;

  bool fast() const { return owner == mesh && mesh; }
  // The host's trace is gone with the host; a lease that outlives it traces nothing.
  bool tracing() const { return trace && trace->on(); }
  void select(const MapSelection &map) {
    selected = map;
    if (!fast()) selected.triplePoints = 0;
  }
  void deselect() { selected = MapSelection{}; }
  // After the trace was switched or the mesh went: owner and the selection follow.
  void refresh() {
    owner = mesh && !tracing() ? static_cast<const void *>(mesh) : this;
    const MapView &view = *selected.view;
    selected.triplePoints = fast() && view.dimension == 3 ? view.points : 0;
  }
  // The mesh went (or the host): nothing can be selected from now on.
  void detach() {
    mesh = nullptr;
    slots = nullptr;
    slotCount = 0;
    deselect();
    refresh();
  }
};

// An extra accessor on one object's mesh, for one evaluation worker; released with the
// lease. The object's own accessor (the one "ZQ Object Info 2" gives) is the host's.
class AccessorLease {
 public:
  AccessorLease() = default;
  AccessorLease(AccessorLease &&) noexcept;
  AccessorLease &operator=(AccessorLease &&) noexcept;
  AccessorLease(const AccessorLease &) = delete;
  AccessorLease &operator=(const AccessorLease &) = delete;
  ~AccessorLease();
  MeshAccessor *get() const { return state_ ? &state_->table : nullptr; }
  // Asks the memory, without waiting, for the values of every map of the mesh at points
  // [begin, end) that have some (as the presence bits say): a displacement worker warms
  // the points a few steps ahead of those it displaces, since a core's own prefetcher
  // cannot follow one stream per map. Changes nothing a module sees; points past the
  // mesh are left out.
  void prefetch(std::size_t begin, std::size_t end) const;

 private:
  friend class MeshServices;
  std::unique_ptr<AccessorState> state_;
};

class MeshServices final : public ServiceSet {
 public:
  MeshServices();
  ~MeshServices() override;
  void install(Host &host) override;

  // Gives the object item a mesh (replacing the one it had: its maps' handles become
  // invalid and every accessor on it loses its selection). Throws HostError naming the
  // map and what is wrong for a map whose arrays do not fit the point count, a map of
  // dimension below 1, a MORF map not of dimension 3, or two maps of one type and name.
  void setMesh(ZqItemID item, MeshData mesh);
  bool hasMesh(ZqItemID item) const;
  // Takes the mesh away from the item; "ZQ Object Info 2" then gives null for it.
  void removeMesh(ZqItemID item);
  // The item's points; throws HostError for an item without a mesh.
  const std::vector<std::array<double, 3>> &points(ZqItemID item) const;
  // A copy of the item's mesh as MeshData (as given, with every edit since).
  MeshData meshData(ZqItemID item) const;

  // Edits of one map (found by type and name); each throws HostError for a map the mesh
  // does not have. Editing values keeps the map's handle; rename and removal drop every
  // accessor's selection on that mesh, removal also the handle.
  void setValue(ZqItemID item, std::uint32_t type, std::string_view map, std::size_t point, const float *values);
  void clearValue(ZqItemID item, std::uint32_t type, std::string_view map, std::size_t point);
  void renameMap(ZqItemID item, std::uint32_t type, std::string_view map, std::string newName);
  void removeMap(ZqItemID item, std::uint32_t type, std::string_view map);
  void addMap(ZqItemID item, VertexMapData map);

  // The handle of a map of the item's mesh, or null.
  ZqVMapID mapHandle(ZqItemID item, std::uint32_t type, std::string_view map) const;

  // The object's own accessor (what slot 5 gives), or null.
  MeshAccessor *accessor(ZqItemID item);
  // A further accessor on the object's mesh; empty when the item has no mesh.
  AccessorLease lease(ZqItemID item);

  // The item is known by another ID from now on.
  void renumber(ZqItemID oldId, ZqItemID newId);

  // The scene's list of maps of a type, as "Scene Objects" gives it.
  const std::vector<std::string> &sceneMaps(std::uint32_t type);

  static ZqPointID pointId(std::size_t index) {
    return reinterpret_cast<ZqPointID>(static_cast<std::uintptr_t>(index) + 1);
  }
  static std::size_t pointIndex(ZqPointID id) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(id) - 1);
  }

 private:
  MeshState &need(ZqItemID item, const char *what);
  const MeshState &need(ZqItemID item, const char *what) const;
  MapState &needMap(MeshState &mesh, std::uint32_t type, std::string_view map, const char *what);
  void dropSelections(MeshState &mesh);
  void changed() { ++revision_; }
  std::unique_ptr<AccessorState> makeAccessor(MeshState &mesh);
  friend class AccessorLease;
  void forget(AccessorState *state);
  void freeSlot(const MapState &map);
  // After a map of `grown` took a slot: its accessors learn the table's new size, and
  // every accessor where the table is now if it moved from `before`.
  void slotsMoved(const MeshState &grown, const MapSlot *before);
  // The trace was switched: every accessor's fast paths are opened or closed.
  void traceSwitched();

  Host *host_ = nullptr;
  std::unordered_map<ZqItemID, std::unique_ptr<MeshState>> meshes_;
  std::vector<MapSlot> slots_;  // by handle - 1; a removed map's slot stays empty
  std::uint64_t revision_ = 1;
  struct SceneList {
    std::uint64_t revision = 0;
    std::vector<std::string> names;
  };
  std::unordered_map<std::uint32_t, SceneList> sceneLists_;
  SceneObjects sceneObjects_{};
  ObjectInfo objectInfo_{};
};

}  // namespace zq
