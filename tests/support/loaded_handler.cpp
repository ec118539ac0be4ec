#include "loaded_handler.hpp"

#include <algorithm>

#include "zqhost/panels.hpp"

namespace zq::test {

std::filesystem::path pluginPath(const std::string &name) {
  return std::filesystem::path(ZQ_TEST_PLUGIN_DIR) / (name + ".so");
}

void LoadedHandler::load(const std::filesystem::path &modulePath, std::string_view serverName) {
  module.emplace(Module::load(modulePath));
  serverName_ = serverName;
}

std::int32_t LoadedHandler::activate(std::int32_t version) {
  tables.clear();
  return tables.activate(*module, serverName_, version);
}

void *LoadedHandler::create(ZqItemID forItem, const char **errorText, void *context) {
  if (errorText) *errorText = nullptr;
  void *instance = inst.create(context, forItem, errorText);
  if (instance) live_.push_back(instance);
  return instance;
}

void LoadedHandler::destroy(void *instance) {
  inst.destroy(instance);
  std::erase(live_, instance);
}

void LoadedHandler::destroyAll() {
  for (void *instance : std::vector<void *>(live_)) destroy(instance);
}

std::int32_t LoadedHandler::openInterface(void *instance, InterfaceRecord &opened) {
  return zq::openInterface(host, *module, interfaceClassOf(tables.handlerClass()), serverName_, instance, opened);
}

void LoadedHandler::unload() {
  if (!module || !module->loaded()) return;
  destroyAll();
  module->unload();
}

}  // namespace zq::test
