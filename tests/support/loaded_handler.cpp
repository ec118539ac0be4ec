/*
 * Drives a module's handler servers through the host's proxies and tracks which instances are
 * still live. A server is bound to a host and a module first, then activated, and only then asked
 * for instances. create records each instance in live_ and destroy removes it, so that unload can
 * destroy the remaining ones before the module goes.
 */
#include "loaded_handler.hpp"

#include <algorithm>
#include <utility>

#include "zqhost/panels.hpp"

namespace zq::test {

std::filesystem::path pluginPath(const std::string &name) {
  return std::filesystem::path(ZQ_TEST_PLUGIN_DIR) / (name + ".so");
}

void HandlerServer::bind(Host &host, const Module &module, std::string_view serverName) {
  host_ = &host;
  zq::HandlerServer::bind(module, serverName);
}

void *HandlerServer::create(ZqItemID forItem, const char **errorText, void *context) {
  HandlerInstance made(*host_, *this);
  made.create(forItem, errorText, context);
  void *instance = made.release();  // destroyed by destroy(), in the order the test asks
  if (instance) live_.push_back(instance);
  return instance;
}

void HandlerServer::destroy(void *instance) {
  HandlerInstance::adopting(*host_, *this, instance).destroy();
  std::erase(live_, instance);
}

void HandlerServer::destroyAll() {
  // Walks a copy, because destroy erases from live_ during the loop.
  for (void *instance : std::vector<void *>(live_)) destroy(instance);
}

std::int32_t HandlerServer::openInterface(void *instance, InterfaceRecord &opened) {
  return zq::openInterface(*host_, *module(), interfaceClassOf(handlerClass()), serverName(), instance, opened);
}

void LoadedHandler::load(const std::filesystem::path &modulePath, std::string_view serverName) {
  load(Module::load(modulePath), serverName);
}

void LoadedHandler::load(Module loaded, std::string_view serverName) {
  module.emplace(std::move(loaded));
  // Binds to the stored module, not to the moved-from parameter, which ends with this call.
  bind(host, *module, serverName);
}

std::int32_t LoadedHandler::activate(std::int32_t version) {
  clear();
  return HandlerServer::activate(version);
}

void LoadedHandler::unload() {
  // The destructor calls this too, so a repeated call, or one before load, does nothing.
  if (!module || !module->loaded()) return;
  destroyAll();
  module->unload();
}

HandlerServer &LoadedModule::server(std::string_view handlerClass, std::string_view serverName) {
  HandlerServer &added = servers_.emplace_back(handlerClass);
  added.bind(host, module, serverName);
  return added;
}

void LoadedModule::unload() {
  if (!module.loaded()) return;
  for (HandlerServer &server : servers_) server.destroyAll();
  module.unload();
}

}  // namespace zq::test
