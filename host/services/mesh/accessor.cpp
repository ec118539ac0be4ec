// The mesh accessor's operations. Select-by-handle and value-at-point run per point and
// per morph: each is a few loads and compares; the trace switch is folded into them
// (AccessorState::owner and the selection's triplePoints), so that only their slow
// paths test it.
#include <cstring>

#include "mesh_state.hpp"

namespace zq {
namespace {

constexpr const char *kService = "Mesh Accessor";

// The table is const to the modules, which only read it; the state it heads is the host's,
// never const, and the select operations change it.
AccessorState &state(const MeshAccessor *mesh) {
  return *reinterpret_cast<AccessorState *>(const_cast<MeshAccessor *>(mesh));
}

// The traced calls of the per-point operations, out of line: building a record's values
// would otherwise give every untraced call a stack frame.
// Each gives the call's result back, so the untraced path needs no register kept over it.
[[gnu::noinline, gnu::cold]] std::int32_t traceSelect(AccessorState &s, ZqVMapID map, std::int32_t result) {
  s.trace->record(kService, 9, {traced(&s.table), traced(map)}, traced(result));
  return result;
}

[[gnu::noinline, gnu::cold]] std::int32_t traceValue(AccessorState &s, ZqPointID point, float *values,
                                                     std::int32_t result) {
  s.trace->record(kService, 10, {traced(&s.table), traced(point), traced(values)}, traced(result));
  return result;
}

// pointVGet for every case but a morph offset's value at a point of the map with the
// trace off: a value of another dimension (copied with one memcpy too), a point past
// the map, no map selected, and every call while the trace is on.
// Out of line, and tail-called, so that the call to memcpy does not give the morph
// offsets' path a stack frame.
[[gnu::noinline]] std::int32_t otherValue(AccessorState &s, ZqPointID point, float *values) {
  const MapView &m = *s.selected.view;
  const std::size_t index = MeshServices::pointIndex(point);  // null wraps around
  std::int32_t result = 0;
  if (index < m.points && ((m.present[index / 64] >> (index % 64)) & 1u)) {
    if (values) std::memcpy(values, m.values + index * m.dimension, m.dimension * sizeof(float));
    result = 1;
  }
  if (s.tracing()) [[unlikely]]
    return traceValue(s, point, values, result);
  return result;
}

std::int32_t numPoints(const MeshAccessor *mesh) {
  if (!mesh) return 0;
  AccessorState &s = state(mesh);
  auto n = static_cast<std::int32_t>(s.mesh ? s.mesh->points.size() : 0);
  if (s.tracing()) s.trace->record(kService, 2, {traced(mesh)}, traced(n));
  return n;
}

std::int32_t scanPoints(const MeshAccessor *mesh, MeshPointScanFunc callback, void *data) {
  if (!mesh) return 0;
  AccessorState &s = state(mesh);
  std::int32_t result = 0;
  if (callback && s.mesh) {
    const std::size_t n = s.mesh->points.size();
    for (std::size_t i = 0; i < n && result == 0; ++i) result = callback(data, MeshServices::pointId(i));
  }
  if (s.tracing()) s.trace->record(kService, 4, {traced(mesh), traced(callback), traced(data)}, traced(result));
  return result;
}

ZqVMapID selectVMap(const MeshAccessor *mesh, std::uint32_t type, const char *name) {
  if (!mesh) return nullptr;
  AccessorState &s = state(mesh);
  s.deselect();
  ZqVMapID handle = nullptr;
  if (s.mesh && name) {
    for (const auto &m : s.mesh->maps) {
      if (m->type == type && m->name == name) {
        s.select(m->selection());
        handle = m->handle;
        break;
      }
    }
  }
  if (s.tracing()) s.trace->record(kService, 8, {traced(mesh), traced(type), traced(name)}, traced(handle));
  return handle;
}

// select by handle's slow path: a handle that cannot select, or any call while the trace
// is on (the fast path's owner is then no slot's mesh). Checks in full, and records.
[[gnu::noinline]] std::int32_t slowSelect(AccessorState &s, ZqVMapID map) {
  const std::size_t index = reinterpret_cast<std::uintptr_t>(map) - 1;  // null wraps around
  std::int32_t result = -1;
  // An empty slot (a removed map) has no mesh; an accessor whose mesh went has no slots.
  if (s.mesh && index < s.slotCount && s.slots[index].mesh == s.mesh) {
    s.select(s.slots[index].selection);
    result = 0;
  } else {
    s.deselect();
  }
  if (s.tracing()) return traceSelect(s, map, result);
  return result;
}

// Per point and morph: a bounds test, one slot read, a compare and a copy of four words.
std::int32_t selectVMapByHandle(const MeshAccessor *mesh, ZqVMapID map) {
  if (!mesh) return -1;
  AccessorState &s = state(mesh);
  const std::size_t index = reinterpret_cast<std::uintptr_t>(map) - 1;  // null wraps around
  if (index < s.slotCount && s.slots[index].mesh == s.owner) [[likely]] {
    s.selected = s.slots[index].selection;
    return 0;
  }
  return slowSelect(s, map);
}

// Per point and morph: one bounds test (which is also the test of the dimension and, by
// the selection's triplePoints, of the trace switch), a bit test and the value's stores.
//
// The value is copied with one memcpy, so that it is stored in the widest pieces it
// allows (a morph offset: one 8-byte and one 4-byte store), because that is how a
// module reads it back: BlendRig's evaluate loads the first two floats with one 8-byte
// load (movq) and widens them together. A load can take its bytes from one store still
// in flight, not from two: with three 4-byte stores every point·morph waited for the
// stores to reach the cache, which made the mixer twice as slow as the ABI allows.
std::int32_t pointVGet(const MeshAccessor *mesh, ZqPointID point, float *values) {
  if (!mesh) return 0;
  AccessorState &s = state(mesh);
  const MapSelection &m = s.selected;
  const std::size_t index = MeshServices::pointIndex(point);  // null wraps around
  if (index >= m.triplePoints) [[unlikely]]
    return otherValue(s, point, values);
  if (!((m.present[index / 64] >> (index % 64)) & 1u)) return 0;
  if (values) std::memcpy(values, m.values + 3 * index, 3 * sizeof(float));  // inlined, no call
  return 1;
}

}  // namespace

void fillAccessorTable(MeshAccessor &table) {
  table = MeshAccessor{};
  table.numPoints = &numPoints;
  table.scanPoints = &scanPoints;
  table.selectVMap = &selectVMap;
  table.selectVMapByHandle = &selectVMapByHandle;
  table.pointVGet = &pointVGet;
}

}  // namespace zq
