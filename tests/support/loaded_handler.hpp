// What the test fixtures, fuzz targets and benchmarks start from: a host, one built module
// loaded into it as the host loads it, one of the module's handler servers activated with
// the host's tables, and the instances made through those tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zq_module.h"
#include "zqhost/handler.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"

namespace zq::test {

// build/<preset>/plugins/<name>.so
std::filesystem::path pluginPath(const std::string &name);

class LoadedHandler {
 public:
  // Tables for a handler of that class; nothing loaded yet.
  explicit LoadedHandler(std::string_view handlerClass) : tables(handlerClass) {}
  LoadedHandler(const LoadedHandler &) = delete;
  LoadedHandler &operator=(const LoadedHandler &) = delete;
  // Destroys the instances still live and unloads the module, before the host goes.
  ~LoadedHandler() { unload(); }

  // Loads the module at that path, whose server of the tables' class and that name the
  // rest works with. Throws ModuleError when the module does not load.
  void load(const std::filesystem::path &modulePath, std::string_view serverName);
  // Activates that server into fresh tables; the activation's result.
  std::int32_t activate(std::int32_t version = ZQ_HOST_VERSION);

  // An instance for the item through the host's instance table, or null when refused (the
  // module's text, if it gave one, in errorText). It stays live until destroy().
  void *create(ZqItemID item, const char **errorText = nullptr, void *context = nullptr);
  void destroy(void *instance);
  void destroyAll();
  // What the host does when the user asks for an instance's panel: activates the module's
  // interface server of the same name; the activation's result, `opened` what it set.
  std::int32_t openInterface(void *instance, InterfaceRecord &opened);
  // Destroys the instances still live and unloads the module.
  void unload();

  Host host;
  std::optional<Module> module;
  HandlerTables tables;
  InstanceHooks &inst = tables.inst;
  ItemHooks &item = tables.item;
  FrameHooks &frame = tables.frame;
  HandlerRecord &record = tables.record;

 private:
  std::string serverName_;
  std::vector<void *> live_;
};

}  // namespace zq::test
