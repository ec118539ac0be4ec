// The module loader: opens a plug-in module, checks its record, walks its server table,
// runs startup once after loading and shutdown once before unloading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zq_module.h"

namespace zq {

struct ServerInfo {
  std::string className;
  std::string serverName;
  ActivateFunc activate = nullptr;
  const ServerEntry *entry = nullptr;
};

// The reason a ModuleError gives for a shared library that is not a module.
inline constexpr const char *kNoModuleRecord = "has no _mod_descrip";

class Module {
 public:
  // Loads the module and runs its startup. Throws ModuleError (path and reason) for a
  // missing file, a file that is not a shared library, no _mod_descrip, a wrong sync word
  // or record version, or a startup that gives null.
  static Module load(const std::filesystem::path &path);
  // A module whose objects are linked into the program (its record given), checked and
  // started as load() does a loaded one; `name` stands for its path in messages. Unloading
  // it runs its shutdown.
  static Module linked(const ModuleRecord &record, const std::filesystem::path &name);

  Module(Module &&other) noexcept;
  Module &operator=(Module &&other) noexcept;
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
  ~Module();

  const std::filesystem::path &path() const { return path_; }
  const ModuleRecord &record() const { return *record_; }
  void *startupResult() const { return startupResult_; }
  const std::vector<ServerInfo> &servers() const { return servers_; }

  // The server of that class and name, or null.
  const ServerInfo *find(std::string_view className, std::string_view serverName) const;

  // Activates a server with the host's lookup (or the one given). Throws HostError when
  // the module has no such server.
  std::int32_t activate(std::string_view className, std::string_view serverName, void *record,
                        std::int32_t version = ZQ_HOST_VERSION, ServiceLookup lookup = nullptr) const;

  // Runs shutdown and closes the library; the module is empty afterwards.
  void unload();
  bool loaded() const { return handle_ != nullptr || linked_; }

 private:
  Module() = default;
  // Checks record_, walks its server table and runs startup; why the module is refused, or
  // "" when it is not.
  std::string start();

  std::filesystem::path path_;
  void *handle_ = nullptr;
  bool linked_ = false;  // started, with no library of its own to close
  const ModuleRecord *record_ = nullptr;
  void *startupResult_ = nullptr;
  std::vector<ServerInfo> servers_;
};

// Where zqhost finds modules by default: ZQ_PLUGIN_DIR from the environment; else, for
// an installed zqhost, the plug-in folder `cmake --install` put beside it; else the
// build's plugins/ folder.
std::filesystem::path defaultPluginDir();

// That path from the running program's folder, when something is there.
std::optional<std::filesystem::path> besideProgram(const std::filesystem::path &relative);

}  // namespace zq
