#include "fingerprint.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/outputs.hpp"

namespace zq::farm {

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: stable across builds and machines, which is all a fingerprint needs to
// tell an edited file from the one a chunk ran with.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      value ^= c;
      value *= 0x100000001b3ull;
    }
  }
  std::string hex() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
    return buf;
  }
};

// Large enough for any asset a scene names; a file over it is not one a run reads either.
constexpr std::uintmax_t kLargestFile = std::uintmax_t{1} << 34;

std::string fileBytes(const fs::path &path, const std::string &use) {
  std::string bytes;
  const std::string fault = readRegularFile(path, kLargestFile, use, bytes);
  if (!fault.empty()) throw HostError(path.string() + ": " + fault);
  return bytes;
}

void addPanelFiles(const PluginDoc &plugin, std::vector<fs::path> &files) {
  for (const auto &[label, value] : plugin.panel)
    if ((label == "Name" || label == "File") && value.is_string() && !value.get<std::string>().empty())
      files.emplace_back(value.get<std::string>());
  for (const auto &envelope : plugin.envelopes)
    for (const auto &inner : envelope.plugins) addPanelFiles(inner, files);
}

struct LoadedObject {
  std::string name;
  std::string buildId;  // hex, or empty
};

// The GNU build id in the notes of a loaded object, or empty.
std::string buildIdOf(const dl_phdr_info &info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const auto &segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto *at = reinterpret_cast<const unsigned char *>(info.dlpi_addr + segment.p_vaddr);
    const auto *end = at + segment.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(at);
      const auto *name = at + sizeof(ElfW(Nhdr));
      const auto *desc = name + ((note->n_namesz + 3) & ~3u);
      if (desc + note->n_descsz > end) break;
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::equal(name, name + 4, "GNU")) {
        std::string hex;
        char byte[3];
        for (std::uint32_t b = 0; b < note->n_descsz; ++b) {
          std::snprintf(byte, sizeof byte, "%02x", desc[b]);
          hex += byte;
        }
        return hex;
      }
      at = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
  return {};
}

struct Walk {
  std::vector<fs::path> folders;  // of the plug-ins and of libzqhost (with what is built beside it)
  std::vector<LoadedObject> objects;
};

int visit(dl_phdr_info *info, std::size_t, void *data) {
  auto &walk = *static_cast<Walk *>(data);
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  std::string name;
  std::error_code ec;
  if (walk.objects.empty() && path.empty()) {
    name = "zqhost";  // the program comes first, without a name
  } else if (!path.empty() && std::find(walk.folders.begin(), walk.folders.end(),
                                        fs::weakly_canonical(path, ec).parent_path()) != walk.folders.end()) {
    name = fs::path(path).filename().string();
  } else {
    return 0;
  }
  std::string id = buildIdOf(*info);
  if (id.empty()) {
    Digest d;
    d.add(fileBytes(path.empty() ? fs::path("/proc/self/exe") : fs::path(path), "a loaded library"));
    id = "fnv:" + d.hex();
  }
  walk.objects.push_back({name, id});
  return 0;
}

}  // namespace

std::vector<fs::path> sceneFiles(const SceneDocument &scene) {
  std::vector<fs::path> files{scene.file};
  if (scene.background) files.push_back(*scene.background);
  for (const auto &item : scene.items) {
    if (item.mesh) {
      if (item.mesh->obj) files.push_back(*item.mesh->obj);
      files.insert(files.end(), item.mesh->targets.begin(), item.mesh->targets.end());
      if (item.mesh->gltf) files.push_back(*item.mesh->gltf);
    }
    for (const auto &channel : item.channels)
      for (const auto &plugin : channel.plugins) addPanelFiles(plugin, files);
    for (const auto &plugin : item.plugins) addPanelFiles(plugin, files);
  }
  for (const auto &plugin : scene.filters) addPanelFiles(plugin, files);
  std::vector<fs::path> unique;
  std::set<fs::path> seen;
  for (auto &f : files)
    if (seen.insert(f).second) unique.push_back(std::move(f));
  return unique;
}

std::string sceneFingerprint(const SceneDocument &scene) {
  Digest d;
  for (const auto &file : sceneFiles(scene)) {
    const std::string bytes = fileBytes(file, "a file of the scene");
    const std::string size = std::to_string(bytes.size()) + ":";
    d.add(size);
    d.add(bytes);
  }
  return d.hex();
}

std::string buildFingerprint(const fs::path &pluginDir) {
  Walk walk;
  std::error_code ec;
  walk.folders.push_back(fs::weakly_canonical(pluginDir, ec));
  Dl_info self{};
  if (::dladdr(reinterpret_cast<const void *>(&outputName), &self) && self.dli_fname)
    walk.folders.push_back(fs::weakly_canonical(self.dli_fname, ec).parent_path());
  dl_iterate_phdr(visit, &walk);
  std::sort(walk.objects.begin(), walk.objects.end(),
            [](const LoadedObject &a, const LoadedObject &b) { return a.name < b.name; });
  std::string text;
  for (const auto &o : walk.objects) text += (text.empty() ? "" : " ") + o.name + "=" + o.buildId;
  return text;
}

}  // namespace zq::farm
