// The mesh accessor's operations. Select-by-handle and value-at-point run per point and
// per morph: each is a few loads and compares, plus one test of the trace switch.
#include <cstring>

#include "mesh_state.hpp"

namespace zq {
namespace {

constexpr const char *kService = "Mesh Accessor";

AccessorState &state(MeshAccessor *mesh) { return *reinterpret_cast<AccessorState *>(mesh); }

std::int32_t numPoints(MeshAccessor *mesh) {
  if (!mesh) return 0;
  AccessorState &s = state(mesh);
  auto n = static_cast<std::int32_t>(s.mesh ? s.mesh->points.size() : 0);
  if (s.trace->on()) s.trace->record(kService, 2, {traced(mesh)}, traced(n));
  return n;
}

std::int32_t scanPoints(MeshAccessor *mesh, MeshPointScanFunc callback, void *data) {
  if (!mesh) return 0;
  AccessorState &s = state(mesh);
  std::int32_t result = 0;
  if (callback && s.mesh) {
    const std::size_t n = s.mesh->points.size();
    for (std::size_t i = 0; i < n && result == 0; ++i)
      result = callback(data, MeshServices::pointId(i));
  }
  if (s.trace->on())
    s.trace->record(kService, 4, {traced(mesh), traced(callback), traced(data)}, traced(result));
  return result;
}

ZqVMapID selectVMap(MeshAccessor *mesh, std::uint32_t type, const char *name) {
  if (!mesh) return nullptr;
  AccessorState &s = state(mesh);
  s.selected = nullptr;
  if (s.mesh && name) {
    for (const auto &m : s.mesh->maps) {
      if (m->data.type == type && m->data.name == name) {
        s.selected = m.get();
        break;
      }
    }
  }
  ZqVMapID handle = s.selected ? s.selected->handle : nullptr;
  if (s.trace->on())
    s.trace->record(kService, 8, {traced(mesh), traced(type), traced(name)}, traced(handle));
  return handle;
}

std::int32_t selectVMapByHandle(MeshAccessor *mesh, ZqVMapID map) {
  if (!mesh) return -1;
  AccessorState &s = state(mesh);
  const auto &table = s.set->handleTable();
  const std::size_t index = reinterpret_cast<std::uintptr_t>(map) - 1;  // null wraps around
  const MapState *m = index < table.size() ? table[index] : nullptr;
  if (m && m->mesh != s.mesh) m = nullptr;  // a map of another object's mesh
  s.selected = m;
  const std::int32_t result = m ? 0 : -1;
  if (s.trace->on()) [[unlikely]]
    s.trace->record(kService, 9, {traced(mesh), traced(map)}, traced(result));
  return result;
}

std::int32_t pointVGet(MeshAccessor *mesh, ZqPointID point, float *values) {
  if (!mesh) return 0;
  AccessorState &s = state(mesh);
  const MapState *m = s.selected;
  const std::size_t index = MeshServices::pointIndex(point);
  std::int32_t result = 0;
  if (m && index < m->points) {
    const float *rec = m->packed.data() + index * m->stride;
    if (rec[0] != 0.0f) {
      if (!values) {
      } else if (m->stride == 4) {  // morph offsets: three plain stores, no call
        values[0] = rec[1];
        values[1] = rec[2];
        values[2] = rec[3];
      } else {
        std::memcpy(values, rec + 1, (m->stride - 1) * sizeof(float));
      }
      result = 1;
    }
  }
  if (s.trace->on()) [[unlikely]]
    s.trace->record(kService, 10, {traced(mesh), traced(point), traced(values)}, traced(result));
  return result;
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
