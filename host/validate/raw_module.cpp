/*
 * Opens a shared library with dlopen, notes where its loadable segments lie in memory, and answers
 * questions about addresses by comparing them with those ranges. The constructor fills the segment
 * list once; record() and serverTable() pass an address through holds() before handing it on or
 * reading from it. When the segments cannot be found the list stays empty, so holds() refuses
 * every address and record() gives null even though the library is open.
 */
#include "raw_module.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

namespace zq::validate {

RawModule::RawModule(const std::filesystem::path &file) {
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *why = dlerror();
    error_ = why ? why : "dlopen failed";
    return;
  }
  link_map *map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
  struct Search {
    const link_map *map;
    std::vector<Segment> *out;
  } search{map, &segments_};
  dl_iterate_phdr(
      [](dl_phdr_info *info, std::size_t, void *data) {
        auto &s = *static_cast<Search *>(data);
        // Returning 0 moves on to the next loaded object; the 1 below ends the walk once this
        // library's segments are listed.
        if (info->dlpi_addr != s.map->l_addr || !info->dlpi_name || std::string_view(info->dlpi_name) != s.map->l_name)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto &ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          s.out->push_back({begin, begin + ph.p_memsz, (ph.p_flags & PF_X) != 0});
        }
        return 1;
      },
      &search);
}

RawModule::~RawModule() {
  if (handle_) dlclose(handle_);
}

const ModuleRecord *RawModule::record() const {
  if (!handle_) return nullptr;
  auto *r = static_cast<const ModuleRecord *>(dlsym(handle_, "_mod_descrip"));
  return r && holds(r, sizeof *r) ? r : nullptr;
}

bool RawModule::holds(const void *address, std::size_t size) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  // Comparing the room left with size avoids a + size, which could wrap. In a segment 0x1000 to
  // 0x2000, address 0x1FF0 leaves 16 bytes: size 16 fits, 17 does not.
  for (const auto &s : segments_)
    if (a >= s.begin && a <= s.end && s.end - a >= size) return true;
  return false;
}

bool RawModule::holdsText(const char *address, std::size_t limit) const {
  for (std::size_t i = 0; i < limit; ++i) {
    if (!holds(address + i, 1)) return false;
    if (address[i] == '\0') return true;
  }
  return false;
}

bool RawModule::holdsCode(const void *address) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (const auto &s : segments_)
    if (s.executable && a >= s.begin && a < s.end) return true;
  return false;
}

RawModule::Table RawModule::serverTable(std::size_t limit) const {
  Table t;
  const ModuleRecord *r = record();
  if (!r) return t.problem = "no record", t;
  const ServerEntry *e = r->serverTable;
  if (!e) return t.problem = "the record names no server table", t;
  // Runs one round past limit so that the all-zero entry may follow a full table: with limit 2, a
  // third entry can end the table but is never added.
  for (std::size_t i = 0; i <= limit; ++i, ++e) {
    if (!holds(e, sizeof *e)) {
      t.problem = "entry " + std::to_string(i + 1) + " lies outside the module's data";
      return t;
    }
    if (!e->className && !e->serverName && !e->activate && !e->tagInfo) {
      t.ended = true;
      return t;
    }
    if (i == limit) break;
    t.entries.push_back(e);
  }
  t.problem = "no all-zero entry within " + std::to_string(limit) + " entries";
  return t;
}

}  // namespace zq::validate
