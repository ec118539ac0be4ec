/*
 * Loads plug-in modules, checks their records and runs their startup and shutdown. load opens a
 * shared library and linked takes a record already in the program; both go through start, which
 * fills the server list that find and activate use. A Module is the sole owner of its library
 * handle: moving passes it on, and unload, also run by the destructor, closes it. The last two
 * functions find the plug-in folder.
 */
#include "zqhost/module.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "zqhost/elf_check.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/host.hpp"

#ifndef ZQ_BUILD_PLUGIN_DIR
// Used when the build does not define the folder.
#define ZQ_BUILD_PLUGIN_DIR "plugins"
#endif
// From the program's folder to the installed plug-in folder (cmake/ZqInstall.cmake).
#ifndef ZQ_INSTALLED_PLUGIN_DIR
#define ZQ_INSTALLED_PLUGIN_DIR "../lib/zq/plugins"
#endif

namespace zq {

namespace {

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Server tables end with an all-zero entry; a table that runs on without one is cut here
// rather than read past the module's data.
constexpr int kMaxServers = 1024;

}  // namespace

// Either returns a started module or throws ModuleError with the path and a reason. Existence and
// folder checks come first so that these common mistakes get plain messages.
Module Module::load(const std::filesystem::path &path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw ModuleError(path.string(), "no such file");
  if (std::filesystem::is_directory(path, ec)) throw ModuleError(path.string(), "is a directory, not a module");
  // Checked before dlopen: the loader maps a cut-short file and dies of SIGBUS on it.
  if (std::string fault = sharedObjectFault(path); !fault.empty()) throw ModuleError(path.string(), fault);

  Module m;
  m.path_ = path;
  // RTLD_NOW makes an unresolved function symbol fail here, with a message, instead of at its
  // first call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded
  // later.
  m.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle_) {
    const char *why = dlerror();
    throw ModuleError(path.string(), std::string("cannot be loaded: ") + (why ? why : "unknown reason"));
  }
  m.record_ = static_cast<const ModuleRecord *>(dlsym(m.handle_, "_mod_descrip"));
  if (std::string fault = m.record_ ? m.start() : std::string(kNoModuleRecord); !fault.empty()) {
    // Nulled as it is closed, so m's destructor has no handle to close again. The fault text is a
    // string of its own and outlives the library.
    dlclose(std::exchange(m.handle_, nullptr));
    throw ModuleError(path.string(), std::move(fault));
  }
  return m;
}

// Keeps a pointer to the record, which must outlive the Module. There is no handle, so unload
// closes no library.
Module Module::linked(const ModuleRecord &record, const std::filesystem::path &name) {
  Module m;
  m.path_ = name;
  m.record_ = &record;
  if (std::string fault = m.start(); !fault.empty()) throw ModuleError(name.string(), std::move(fault));
  m.linked_ = true;
  return m;
}

// Returns the fault, or an empty string. The sync word is tested first, because the other fields
// mean nothing if this is not a module record, and startup runs only after the whole table has
// passed.
std::string Module::start() {
  if (record_->syncWord != ZQ_MODULE_SYNC_WORD)
    return "wrong sync word " + hex(record_->syncWord) + " (expected 0x04121994)";
  if (record_->recordVersion != ZQ_MODULE_RECORD_VERSION)
    return "record version " + std::to_string(record_->recordVersion) + " (expected 3)";
  if (!record_->serverTable) return "has no server table";

  const ServerEntry *e = record_->serverTable;
  for (int i = 0;; ++i, ++e) {
    // All four fields must be null to end the table; an entry with only tagInfo set is a fault. As
    // this test precedes the limit, 1024 entries and their end still pass.
    if (!e->className && !e->serverName && !e->activate && !e->tagInfo) break;
    if (i == kMaxServers) return "server table has no all-zero end";
    if (!e->className || !e->serverName || !e->activate)
      return "server entry " + std::to_string(i + 1) + " lacks a class name, name or activation";
    servers_.push_back({e->className, e->serverName, e->activate, e});
  }

  if (record_->startup) startupResult_ = record_->startup();
  // Startup is optional, but one that exists must give a non-null result.
  if (record_->startup && !startupResult_) return "startup failed (it gave null)";
  return {};
}

Module::Module(Module &&other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      linked_(std::exchange(other.linked_, false)),
      record_(std::exchange(other.record_, nullptr)),
      startupResult_(std::exchange(other.startupResult_, nullptr)),
      servers_(std::move(other.servers_)) {}

Module &Module::operator=(Module &&other) noexcept {
  if (this != &other) {
    // Shuts down and closes the module held so far, before its fields are overwritten.
    unload();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    linked_ = std::exchange(other.linked_, false);
    record_ = std::exchange(other.record_, nullptr);
    startupResult_ = std::exchange(other.startupResult_, nullptr);
    servers_ = std::move(other.servers_);
  }
  return *this;
}

Module::~Module() { unload(); }

void Module::unload() {
  if (!loaded()) return;
  // Must come before dlclose, which may unmap the shutdown code and the record itself.
  if (record_ && record_->shutdown) record_->shutdown();
  if (handle_) dlclose(std::exchange(handle_, nullptr));
  linked_ = false;
  record_ = nullptr;
  // The entries hold activation pointers into the library just closed.
  servers_.clear();
}

// The first match wins. The pointer is into servers_, so it lasts only until the module is
// unloaded or assigned to.
const ServerInfo *Module::find(std::string_view className, std::string_view serverName) const {
  for (const auto &s : servers_)
    if (s.className == className && s.serverName == serverName) return &s;
  return nullptr;
}

std::int32_t Module::activate(std::string_view className, std::string_view serverName, void *record,
                              std::int32_t version, ServiceLookup lookup) const {
  const ServerInfo *s = find(className, serverName);
  if (!s)
    throw HostError(path_.string() + ": no server \"" + std::string(serverName) + "\" of class " +
                    std::string(className));
  // A null lookup is replaced by the host's own; the module's result is passed back unchanged.
  return s->activate(version, lookup ? lookup : Host::lookupFunction(), record);
}

// With the program at /opt/zq/bin/zqhost, "../lib/zq/plugins" gives /opt/zq/lib/zq/plugins. Gives
// nothing if the program's path cannot be read or the result does not exist.
std::optional<std::filesystem::path> besideProgram(const std::filesystem::path &relative) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto path = (program.parent_path() / relative).lexically_normal();
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

std::filesystem::path defaultPluginDir() {
  // A non-empty setting wins and is not checked for existence; an empty one counts as unset.
  if (const char *dir = std::getenv("ZQ_PLUGIN_DIR"); dir && *dir) return dir;
  if (auto installed = besideProgram(ZQ_INSTALLED_PLUGIN_DIR)) return *installed;
  return ZQ_BUILD_PLUGIN_DIR;
}

}  // namespace zq
