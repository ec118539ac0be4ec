/*
 * Reduces a scene and a running program to short strings that can be stored and compared later.
 * For a scene, the files it names are gathered in a fixed order, the buffers of glTF files are
 * added, and all their bytes go into one digest. For a build, the objects loaded in this process
 * are walked and each gets its GNU build id, or a digest of its file when it has none. The later
 * comparison takes the same kind of id from the files on disk, so both sides must derive ids
 * alike.
 */
#include "fingerprint.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <set>

#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/mesh_data.hpp"
#include "zqhost/outputs.hpp"

namespace zq::farm {

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: stable across builds and machines, which is all a fingerprint needs to
// tell an edited file from the one a chunk ran with.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  // Successive calls continue one stream, so adding "ab" then "c" gives the same value as adding
  // "abc". A caller that needs the boundaries kept must add them itself.
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      value ^= c;
      value *= 0x100000001b3ull;
    }
  }
  std::string hex() const {
    // Sixteen digits and the terminator; the zero padding keeps every digest the same length.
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

// Envelopes hold plug-ins of their own, so this recurses to any depth. Duplicates are left in for
// namedFiles to drop.
void addPanelFiles(const PluginDoc &plugin, std::vector<fs::path> &files) {
  for (const auto &[label, value] : plugin.panel)
    if ((label == "Name" || label == "File") && value.is_string() && !value.get<std::string>().empty())
      files.emplace_back(value.get<std::string>());
  for (const auto &envelope : plugin.envelopes)
    for (const auto &inner : envelope.plugins) addPanelFiles(inner, files);
}

// The GNU build id among the ELF notes from `at` to `end`, or empty. Notes have one layout
// in 32- and 64-bit files.
std::string buildIdInNotes(const unsigned char *at, const unsigned char *end) {
  while (at + sizeof(Elf32_Nhdr) <= end) {
    const auto *note = reinterpret_cast<const Elf32_Nhdr *>(at);
    const auto *name = at + sizeof(Elf32_Nhdr);
    // Name and description are each padded to 4 bytes. With a 4-byte name and a 20-byte id, the
    // description starts at byte 16 and the next note at 36. The sum is widened to 64 bits first,
    // since a size near the 32-bit maximum would otherwise wrap to a small offset.
    const auto *desc = name + ((std::uint64_t{note->n_namesz} + 3) & ~std::uint64_t{3});
    // The order matters: once desc is known not to pass end, the difference is not negative and
    // the cast keeps its value.
    if (desc > end || static_cast<std::uint64_t>(end - desc) < note->n_descsz) break;
    // The four bytes compared include the terminator of "GNU", which n_namesz counts too.
    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::equal(name, name + 4, "GNU")) {
      std::string hex;
      char byte[3];
      for (std::uint32_t b = 0; b < note->n_descsz; ++b) {
        std::snprintf(byte, sizeof byte, "%02x", desc[b]);
        hex += byte;
      }
      return hex;
    }
    at = desc + ((std::uint64_t{note->n_descsz} + 3) & ~std::uint64_t{3});
  }
  return {};
}

// The GNU build id in the notes of a loaded object, or empty.
std::string buildIdOf(const dl_phdr_info &info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const auto &segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    // Segment addresses are relative to where the object was loaded, so the load base is added.
    const auto *at = reinterpret_cast<const unsigned char *>(info.dlpi_addr + segment.p_vaddr);
    if (std::string id = buildIdInNotes(at, at + segment.p_memsz); !id.empty()) return id;
  }
  return {};
}

// A short read counts as failure, so a truncated file yields no partly filled structure.
bool readAt(int fd, void *into, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The GNU build id in the note segments of an ELF file of this machine's byte order, or
// empty: the same notes the loader maps.
template <class Header, class Segment>
std::string buildIdInFile(int fd) {
  Header header{};
  // The loop below steps by sizeof(Segment), which is right only if the file's table entries have
  // that size.
  if (!readAt(fd, &header, sizeof header, 0) || header.e_phentsize != sizeof(Segment)) return {};
  for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
    Segment segment{};
    if (!readAt(fd, &segment, sizeof segment, header.e_phoff + std::uint64_t{i} * sizeof(Segment))) return {};
    // Sizes come from the file, so a note segment over 1 MiB is passed over before anything is
    // allocated for it.
    if (segment.p_type != PT_NOTE || segment.p_filesz > (1u << 20)) continue;
    std::vector<unsigned char> notes(segment.p_filesz);
    if (!readAt(fd, notes.data(), notes.size(), segment.p_offset)) return {};
    if (std::string id = buildIdInNotes(notes.data(), notes.data() + notes.size()); !id.empty()) return id;
  }
  return {};
}

std::string digestOfFile(const fs::path &file) {
  Digest d;
  d.add(fileBytes(file, "a file of the build"));
  // The prefix keeps a content digest from ever equalling a build id, which is bare hex.
  return "fnv:" + d.hex();
}

// State handed through dl_iterate_phdr to visit. Both folders must be set before the walk, and
// build must start empty, because visit recognises the program by that.
struct Walk {
  fs::path plugins;    // canonical
  fs::path libraries;  // libzqhost's folder, canonical
  Build build;
};

// Returns 0 on every path because any other value would end the walk early. Objects outside the
// two folders, such as system libraries, are left out unless their name starts with "libzq".
int visit(dl_phdr_info *info, std::size_t, void *data) {
  auto &walk = *static_cast<Walk *>(data);
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  std::error_code ec;
  BuildFile f;
  if (walk.build.empty() && path.empty()) {
    f.kind = BuildFile::Kind::Program;  // the program comes first, without a name
    f.file = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return 0;
  } else if (!path.empty()) {
    f.file = fs::weakly_canonical(path, ec);
    const std::string name = f.file.filename().string();
    // In the plug-in folder the name decides: "blur.so" would be a module, "libblur.so" a library.
    // buildChange holds only modules to the plug-in folder.
    if (f.file.parent_path() == walk.plugins && !name.starts_with("lib"))
      f.kind = BuildFile::Kind::Module;
    else if (f.file.parent_path() == walk.plugins || f.file.parent_path() == walk.libraries ||
             name.starts_with("libzq"))
      f.kind = BuildFile::Kind::Library;
    else
      return 0;
  } else {
    return 0;
  }
  // Taken from the mapped notes, so it identifies the code that is running even if the file at
  // that path has since been replaced.
  f.id = buildIdOf(*info);
  if (f.id.empty()) f.id = digestOfFile(f.file);
  walk.build.push_back(std::move(f));
  return 0;
}

}  // namespace

std::vector<fs::path> namedFiles(const SceneDocument &scene) {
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
  // insert copies the path into seen before the move empties it. The first occurrence keeps its
  // place, so the order follows the scene.
  for (auto &f : files)
    if (seen.insert(f).second) unique.push_back(std::move(f));
  return unique;
}

std::vector<fs::path> sceneFiles(const SceneDocument &scene) {
  std::vector<fs::path> files;
  std::set<fs::path> seen;
  for (auto &file : namedFiles(scene)) {
    const bool gltf = file.extension() == ".gltf" || file.extension() == ".glb";
    // Must come before the next line, which may move file away.
    std::vector<fs::path> buffers = gltf ? gltfBufferFiles(file) : std::vector<fs::path>{};
    if (seen.insert(file).second) files.push_back(std::move(file));
    for (auto &b : buffers)
      if (seen.insert(b).second) files.push_back(std::move(b));
  }
  return files;
}

std::string digestOf(std::string_view bytes) {
  Digest d;
  d.add(bytes);
  return d.hex();
}

// Each file's size precedes its bytes, so files "ab" and "c" feed in "2:ab1:c" while "a" and "bc"
// feed in "1:a2:bc". Paths are not digested, but order is: reordering files with different
// contents changes the result. Throws HostError if a file cannot be read.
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

const char *kindName(BuildFile::Kind kind) {
  switch (kind) {
    case BuildFile::Kind::Program: return "zqhost";
    case BuildFile::Kind::Module: return "the plug-in";
    case BuildFile::Kind::Library: break;
  }
  return "the library";
}

Build loadedBuild(const fs::path &pluginDir) {
  Walk walk;
  std::error_code ec;
  walk.plugins = fs::weakly_canonical(pluginDir, ec);
  Dl_info self{};
  // The address of a function known to be in libzqhost tells which file that library was loaded
  // from.
  if (::dladdr(reinterpret_cast<const void *>(&outputName), &self) && self.dli_fname)
    walk.libraries = fs::weakly_canonical(self.dli_fname, ec).parent_path();
  dl_iterate_phdr(visit, &walk);
  // Sorted by path so the list does not depend on load order.
  std::sort(walk.build.begin(), walk.build.end(),
            [](const BuildFile &a, const BuildFile &b) { return a.file < b.file; });
  return walk.build;
}

std::string fileBuildId(const fs::path &file) {
  ReadOnlyFile open(file);
  if (!open.fault().empty()) throw HostError(file.string() + ": " + open.fault());
  unsigned char ident[EI_NIDENT] = {};
  std::string id;
  // The headers are read straight into this machine's structures without swapping bytes, so a file
  // of the other byte order goes to the digest instead.
  const bool native = readAt(open.fd(), ident, sizeof ident, 0) && std::equal(ident, ident + SELFMAG, ELFMAG) &&
                      ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
  if (native && ident[EI_CLASS] == ELFCLASS64) id = buildIdInFile<Elf64_Ehdr, Elf64_Phdr>(open.fd());
  if (native && ident[EI_CLASS] == ELFCLASS32) id = buildIdInFile<Elf32_Ehdr, Elf32_Phdr>(open.fd());
  return id.empty() ? digestOfFile(file) : id;
}

// Returns the first difference found, or empty. Only files listed in build are checked, and an
// empty zqhost or pluginDir skips its location check. The caller keeps ids between calls, so many
// records sharing a build read each file once.
std::string buildChange(const Build &build, const fs::path &zqhost, const fs::path &pluginDir,
                        std::map<fs::path, std::string> &ids) {
  std::error_code ec;
  const fs::path plugins = pluginDir.empty() ? fs::path() : fs::weakly_canonical(pluginDir, ec);
  for (const auto &f : build) {
    if (f.kind == BuildFile::Kind::Program && !zqhost.empty() && f.file != zqhost)
      return "zqhost " + f.file.string() + " ran it, not " + zqhost.string();
    if (f.kind == BuildFile::Kind::Module && !plugins.empty() && f.file.parent_path() != plugins)
      return "it ran the plug-in " + f.file.string() + ", not one from " + pluginDir.string();
    auto known = ids.find(f.file);
    if (known == ids.end()) {
      std::string now;  // empty: the file cannot be read
      try {
        now = fileBuildId(f.file);
      } catch (const HostError &) {
      }
      // A failed read is remembered as an empty id. loadedBuild never records an empty one, so
      // such a file always counts as changed.
      known = ids.emplace(f.file, now).first;
    }
    if (known->second != f.id)
      return std::string(kindName(f.kind)) + " " + f.file.string() +
             (known->second.empty() ? " cannot be read now" : " has changed since it ran");
  }
  return {};
}

}  // namespace zq::farm
