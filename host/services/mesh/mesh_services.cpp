// Meshes attached to object items: building the service's own form from MeshData,
// editing maps, handing out accessors, and the map-handle table.
#include <algorithm>
#include <cstdio>

#include "mesh_state.hpp"
#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/saved_items.hpp"

namespace zq {
namespace {

// Keeps one MeshState per item and the single slot table that turns map handles into maps.
// Incoming MeshData is checked first, then each map becomes a MapState with a presence bit per
// point and a slot whose index plus one is its handle. Accessors hold raw pointers to the mesh and
// to the slot table, so each operation that grows the table, drops maps or frees a mesh must also
// update the accessors listed on that mesh. Edits to the set of maps or their names end in
// changed(), while edits of single values write in place.
std::string itemText(ZqItemID item) { return handleText(item); }

std::string mapText(std::uint32_t type, std::string_view name) {
  return fourccText(type) + " map \"" + std::string(name) + "\"";
}

// Guards the MapState constructor, which casts the dimension to an unsigned size and indexes both
// arrays without checks. For 4 points and dimension 3 it demands 4 flags and 12 values.
void checkMap(const VertexMapData &m, std::size_t points) {
  const std::string what = mapText(m.type, m.name);
  if (m.dimension < 1) throw HostError(what + ": dimension " + std::to_string(m.dimension) + ", expected 1 or more");
  if (m.type == kMorfType && m.dimension != 3)
    throw HostError(what + ": dimension " + std::to_string(m.dimension) +
                    ", expected 3 (a MORF map holds three offsets a point)");
  if (m.has.size() != points || m.values.size() != points * static_cast<std::size_t>(m.dimension))
    throw HostError(what + ": " + std::to_string(m.has.size()) + " has-value flags and " +
                    std::to_string(m.values.size()) + " values, expected " + std::to_string(points) + " and " +
                    std::to_string(points * static_cast<std::size_t>(m.dimension)) + " for the mesh's " +
                    counted(static_cast<long long>(points), "point"));
}

}  // namespace

// Needs data that has passed checkMap. The word count rounds up, so 64 points take one word and 65
// take two.
MapState::MapState(VertexMapData &&data)
    : type(data.type),
      name(std::move(data.name)),
      dimension(static_cast<std::size_t>(data.dimension)),
      values(std::move(data.values)),
      present((data.has.size() + 63) / 64, 0) {
  // A point without a value keeps zeros, so that the values are what a copy gives back.
  for (std::size_t i = 0; i < data.has.size(); ++i) {
    // Point 70 lands in word 1, bit 6.
    if (data.has[i])
      present[i / 64] |= std::uint64_t{1} << (i % 64);
    else
      std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(i * dimension), dimension, 0.0f);
  }
  // Swapping with an empty vector gives the flag memory back at once; clear() would keep the
  // capacity for as long as the caller's object lives.
  std::vector<std::uint8_t>().swap(data.has);
  view = {values.data(), present.data(), points(), dimension};
}

// Does no range check: the caller must keep point below points() and pass at least dimension
// floats. Writing in place keeps the pointers in view valid.
void MapState::set(std::size_t point, const float *v) {
  std::copy_n(v, dimension, values.begin() + static_cast<std::ptrdiff_t>(point * dimension));
  present[point / 64] |= std::uint64_t{1} << (point % 64);
}

// Zeroes the floats as well as the bit, because data() copies the values without looking at
// presence.
void MapState::clear(std::size_t point) {
  std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(point * dimension), dimension, 0.0f);
  present[point / 64] &= ~(std::uint64_t{1} << (point % 64));
}

VertexMapData MapState::data() const {
  VertexMapData d;
  d.type = type;
  d.name = name;
  d.dimension = static_cast<int>(dimension);
  d.values = values;
  d.has.resize(points());
  for (std::size_t i = 0; i < d.has.size(); ++i) d.has[i] = has(i) ? 1 : 0;
  return d;
}

// Only the pointer changes hands, so the address listed in the mesh's accessors stays right.
AccessorLease::AccessorLease(AccessorLease &&other) noexcept : state_(std::move(other.state_)) {}

AccessorLease &AccessorLease::operator=(AccessorLease &&other) noexcept {
  if (this != &other) {
    // The old state must leave its mesh's list before the next line destroys it, or the list would
    // keep a dangling pointer. The self-assignment test stops a lease from unregistering a state
    // it goes on using.
    if (state_ && state_->set) state_->set->forget(state_.get());
    state_ = std::move(other.state_);
  }
  return *this;
}

// A null set means the service was destroyed first, so there is no list left to leave.
AccessorLease::~AccessorLease() {
  if (state_ && state_->set) state_->set->forget(state_.get());
}

// Covers points from begin up to but not including end, one presence word at a time. With begin 10
// and end 130 on a 200-point map, the words give points 10 to 63, 64 to 127 and 128 to 129.
void AccessorLease::prefetch(std::size_t begin, std::size_t end) const {
  if (!state_ || !state_->mesh) return;
  constexpr std::size_t kLine = 64;
  for (const auto &map : state_->mesh->maps) {
    const std::size_t last = std::min(end, map->points());
    for (std::size_t word = begin / 64; word * 64 < last; ++word) {
      const std::uint64_t bits = map->present[word];
      if (bits == 0) continue;  // a sparse map's values are read only where a point has some
      const auto *from =
          reinterpret_cast<const char *>(map->values.data() + std::max(begin, word * 64) * map->dimension);
      const auto *to =
          reinterpret_cast<const char *>(map->values.data() + std::min(last, word * 64 + 64) * map->dimension);
      for (const char *p = from; p < to; p += kLine) __builtin_prefetch(p);
      // The start need not be aligned to a cache line, so the stride can miss the last one: 12
      // bytes starting 60 bytes into a line spill into the next, which only this call reaches.
      __builtin_prefetch(to - 1);
    }
  }
}

MeshServices::MeshServices() = default;

MeshServices::~MeshServices() {
  // The callback registered by install captures this, so it has to go before the object does.
  if (host_) host_->trace().watch({});
  // Leases that outlive the host keep their state but no longer point into it.
  for (auto &[item, mesh] : meshes_)
    for (AccessorState *a : mesh->accessors) {
      a->trace = nullptr;
      a->detach();
      a->set = nullptr;
    }
}

// The caller owns the state; the mesh lists only its address. hostData points back at the state,
// which is why the state lives on the heap and is never copied. The slot pointer and count are
// snapshots that slotsMoved renews.
std::unique_ptr<AccessorState> MeshServices::makeAccessor(MeshState &mesh) {
  auto a = std::make_unique<AccessorState>();
  fillAccessorTable(a->table);
  a->table.hostData = a.get();
  a->set = this;
  a->mesh = &mesh;
  a->trace = &host_->trace();
  a->slots = slots_.data();
  a->slotCount = slots_.size();
  a->refresh();
  mesh.accessors.push_back(a.get());
  return a;
}

// Called while the state is still alive, just before its lease lets go of it. With no mesh there
// is no list to edit, but the state is detached either way.
void MeshServices::forget(AccessorState *state) {
  if (state->mesh) {
    auto &list = state->mesh->accessors;
    list.erase(std::remove(list.begin(), list.end(), state), list.end());
  }
  state->detach();
}

void MeshServices::dropSelections(MeshState &mesh) {
  for (AccessorState *a : mesh.accessors) a->deselect();
}

// Handle 3 is slot 2. The entry is emptied rather than erased, so other handles keep their index,
// and since addMap only appends, a stale handle meets an empty slot instead of another map.
void MeshServices::freeSlot(const MapState &map) {
  slots_[reinterpret_cast<std::uintptr_t>(map.handle) - 1] = MapSlot{};
}

// before is the table's address from ahead of the append; a different address now means the vector
// reallocated and every open accessor holds a stale pointer.
void MeshServices::slotsMoved(const MeshState &grown, const MapSlot *before) {
  auto update = [this](AccessorState *a) {
    a->slots = slots_.data();
    a->slotCount = slots_.size();
  };
  // An accessor selects only maps of its own mesh, so the slots past its count are none
  // of its concern until the table moves; walking every mesh for every map added would
  // take the square of a big scene's objects.
  if (slots_.data() == before) {
    for (AccessorState *a : grown.accessors) update(a);
    return;
  }
  for (auto &[item, mesh] : meshes_)
    for (AccessorState *a : mesh->accessors) update(a);
}

// Reaches the accessors already handed out; a new one gets the same refresh at the end of
// makeAccessor.
void MeshServices::traceSwitched() {
  for (auto &[item, mesh] : meshes_)
    for (AccessorState *a : mesh->accessors) a->refresh();
}

MeshState &MeshServices::need(ZqItemID item, const char *what) {
  auto it = meshes_.find(item);
  if (it == meshes_.end()) throw HostError(std::string(what) + ": item " + itemText(item) + " has no mesh");
  return *it->second;
}

const MeshState &MeshServices::need(ZqItemID item, const char *what) const {
  return const_cast<MeshServices *>(this)->need(item, what);
}

// At most one map can match, because setMesh, addMap and renameMap refuse a second map of the same
// type and name. Equal names under different types are allowed.
MapState &MeshServices::needMap(MeshState &mesh, std::uint32_t type, std::string_view map, const char *what) {
  for (auto &m : mesh.maps)
    if (m->type == type && m->name == map) return *m;
  throw HostError(std::string(what) + ": the mesh of item " + itemText(mesh.item) + " has no " + mapText(type, map));
}

void MeshServices::setMesh(ZqItemID item, MeshData data) {
  // All checks run before anything is changed, so a refused mesh leaves the item's present one as
  // it was.
  for (std::size_t i = 0; i < data.maps.size(); ++i) {
    checkMap(data.maps[i], data.points.size());
    for (std::size_t j = 0; j < i; ++j)
      if (data.maps[j].type == data.maps[i].type && data.maps[j].name == data.maps[i].name)
        throw HostError(mapText(data.maps[i].type, data.maps[i].name) +
                        ": appears twice in one mesh, expected each name once per type");
  }
  auto &slot = meshes_[item];
  // The item's own accessor is made once and kept when the mesh is replaced, so a table pointer
  // from accessor() stays valid across setMesh.
  if (!slot) {
    slot = std::make_unique<MeshState>();
    slot->item = item;
    slot->own = makeAccessor(*slot);
  }
  MeshState &mesh = *slot;
  // Slots are found through each map's handle, so they are emptied while the maps still exist.
  for (auto &m : mesh.maps) freeSlot(*m);
  mesh.maps.clear();
  dropSelections(mesh);
  // The points go in before the maps, since addMap checks each map against the mesh's point count.
  mesh.points = std::move(data.points);
  mesh.polygons = std::move(data.polygons);
  for (auto &m : data.maps) addMap(item, std::move(m));
  changed();
}

void MeshServices::addMap(ZqItemID item, VertexMapData map) {
  MeshState &mesh = need(item, "addMap");
  checkMap(map, mesh.points.size());
  for (auto &m : mesh.maps)
    if (m->type == map.type && m->name == map.name)
      throw HostError("addMap: " + mapText(map.type, map.name) + " is already in the mesh");
  auto state = std::make_unique<MapState>(std::move(map));
  // Must precede slot(), which copies this pointer into the table entry.
  state->mesh = &mesh;
  const MapSlot *before = slots_.data();
  slots_.push_back(state->slot());
  // The size after the append is the index plus one, so the first map gets 1 and null is left to
  // mean no map.
  state->handle = reinterpret_cast<ZqVMapID>(static_cast<std::uintptr_t>(slots_.size()));
  mesh.maps.push_back(std::move(state));
  slotsMoved(mesh, before);
  changed();
}

bool MeshServices::hasMesh(ZqItemID item) const { return meshes_.contains(item); }

void MeshServices::removeMesh(ZqItemID item) {
  auto it = meshes_.find(item);
  if (it == meshes_.end()) return;
  for (auto &m : it->second->maps) freeSlot(*m);
  // Leases may outlive the mesh, so they let go of it before erase frees it.
  for (AccessorState *a : it->second->accessors) a->detach();
  meshes_.erase(it);
  changed();
}

const std::vector<std::array<double, 3>> &MeshServices::points(ZqItemID item) const {
  return need(item, "points").points;
}

MeshData MeshServices::meshData(ZqItemID item) const {
  const MeshState &mesh = need(item, "meshData");
  MeshData d;
  d.points = mesh.points;
  d.polygons = mesh.polygons;
  for (const auto &m : mesh.maps) d.maps.push_back(m->data());
  return d;
}

void MeshServices::setValue(ZqItemID item, std::uint32_t type, std::string_view map, std::size_t point,
                            const float *values) {
  MeshState &mesh = need(item, "setValue");
  MapState &m = needMap(mesh, type, map, "setValue");
  if (point >= mesh.points.size())
    throw HostError("setValue: point " + std::to_string(point) + " of " + mapText(type, map) +
                    ", expected below the mesh's " + std::to_string(mesh.points.size()) + " points");
  m.set(point, values);
}

void MeshServices::clearValue(ZqItemID item, std::uint32_t type, std::string_view map, std::size_t point) {
  MeshState &mesh = need(item, "clearValue");
  MapState &m = needMap(mesh, type, map, "clearValue");
  // A point past the end is ignored here, whereas setValue throws for it.
  if (point < m.points()) m.clear(point);
}

void MeshServices::renameMap(ZqItemID item, std::uint32_t type, std::string_view map, std::string newName) {
  MeshState &mesh = need(item, "renameMap");
  MapState &m = needMap(mesh, type, map, "renameMap");
  // The map itself is left out of the search, so renaming it to its present name succeeds. Its
  // handle does not change.
  for (auto &other : mesh.maps)
    if (other.get() != &m && other->type == type && other->name == newName)
      throw HostError("renameMap: " + mapText(type, newName) + " is already in the mesh");
  m.name = std::move(newName);
  dropSelections(mesh);
  changed();
}

void MeshServices::removeMap(ZqItemID item, std::uint32_t type, std::string_view map) {
  MeshState &mesh = need(item, "removeMap");
  MapState &m = needMap(mesh, type, map, "removeMap");
  freeSlot(m);
  dropSelections(mesh);
  // Matches by address; m dangles once the erase is done.
  mesh.maps.erase(std::find_if(mesh.maps.begin(), mesh.maps.end(), [&](const auto &p) { return p.get() == &m; }));
  changed();
}

ZqVMapID MeshServices::mapHandle(ZqItemID item, std::uint32_t type, std::string_view map) const {
  auto it = meshes_.find(item);
  if (it == meshes_.end()) return nullptr;
  for (const auto &m : it->second->maps)
    if (m->type == type && m->name == map) return m->handle;
  return nullptr;
}

MeshAccessor *MeshServices::accessor(ZqItemID item) {
  auto it = meshes_.find(item);
  return it == meshes_.end() ? nullptr : &it->second->own->table;
}

// Each lease has a state of its own, apart from the one accessor() shares. Without a mesh the
// lease comes back empty, which prefetch and the destructor accept.
AccessorLease MeshServices::lease(ZqItemID item) {
  AccessorLease lease;
  auto it = meshes_.find(item);
  if (it != meshes_.end()) lease.state_ = makeAccessor(*it->second);
  return lease;
}

void MeshServices::renumber(ZqItemID oldId, ZqItemID newId) {
  // Moving the map node keeps the MeshState at its address, so accessors and slots that point to
  // it need no update.
  auto node = meshes_.extract(oldId);
  if (node.empty()) return;
  node.key() = newId;
  node.mapped()->item = newId;
  meshes_.insert(std::move(node));
  changed();
}

}  // namespace zq
