// What the test fixtures, fuzz targets and benchmarks start from: a host, one built module
// loaded into it as the host loads it, the module's handler servers activated with the
// host's tables, and the instances made through those tables. LoadedHandler is the common
// case of one handler server; LoadedModule runs several servers of one module side by side.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zq_module.h"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"

namespace zq::test {

// build/<preset>/plugins/<name>.so
std::filesystem::path pluginPath(const std::string &name);

// One handler server as the host drives it: the host's tables for it, its activation, and
// the instances made through the host's proxy (HandlerInstance). The instances stay live
// until destroyed here; whoever unloads the module destroys them first (destroyAll).
class HandlerServer : public zq::HandlerServer {
 public:
  // Tables for a handler of that class, bound to no server yet.
  explicit HandlerServer(std::string_view handlerClass) : zq::HandlerServer(handlerClass) {}
  HandlerServer(const HandlerServer &) = delete;
  HandlerServer &operator=(const HandlerServer &) = delete;

  // The server of the tables' class and that name in that module, loaded into that host.
  void bind(Host &host, const Module &module, std::string_view serverName);
  // The host alone, for tables that a test activates through a module's linked sources.
  void useHost(Host &host) { host_ = &host; }
  using zq::HandlerServer::activate;

  // An instance for the item, or null when refused (the module's text, if it gave one, in
  // errorText). It stays live until destroy().
  void *create(ZqItemID item, const char **errorText = nullptr, void *context = nullptr);
  void destroy(void *instance);
  void destroyAll();
  // The instances made here and not yet destroyed, oldest first.
  const std::vector<void *> &live() const { return live_; }
  // The host's proxy for an instance of this server, for the calls a test makes on it.
  HandlerInstance call(void *instance) const { return HandlerInstance::borrowing(*host_, *this, instance); }
  // What the host does when the user asks for an instance's panel: activates the module's
  // interface server of the same name; the activation's result, `opened` what it set.
  std::int32_t openInterface(void *instance, InterfaceRecord &opened);

  // The tables, for tests that look at what the activation wrote.
  HandlerTables &tables = *this;

 private:
  Host *host_ = nullptr;
  std::vector<void *> live_;
};

// A host with one module's handler server; the module is loaded by load(), after whatever
// the fixture sets up first.
class LoadedHandler : public HandlerServer {
 public:
  explicit LoadedHandler(std::string_view handlerClass) : HandlerServer(handlerClass) {}
  // Destroys the instances still live and unloads the module, before the host goes.
  ~LoadedHandler() { unload(); }

  // Loads the module at that path, whose server of the tables' class and that name the
  // rest works with. Throws ModuleError when the module does not load.
  void load(const std::filesystem::path &modulePath, std::string_view serverName);
  // Works with that module instead, one linked into the program (Module::linked), say.
  void load(Module module, std::string_view serverName);
  // Activates that server into fresh tables; the activation's result.
  std::int32_t activate(std::int32_t version = ZQ_HOST_VERSION);
  // Destroys the instances still live and unloads the module.
  void unload();

  Host host;
  std::optional<Module> module;
};

// A host with one module loaded and several of its handler servers, each with tables of
// its own (PatternRig's three texture handlers on one host).
class LoadedModule {
 public:
  // Loads the module at that path. Throws ModuleError when it does not load.
  explicit LoadedModule(const std::filesystem::path &modulePath) : module(Module::load(modulePath)) {}
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;
  // Destroys the instances still live and unloads the module, before the host goes.
  ~LoadedModule() { unload(); }

  // Fresh tables for the module's server of that class and name, not yet activated; they
  // live as long as this object.
  HandlerServer &server(std::string_view handlerClass, std::string_view serverName);
  // Destroys every server's instances still live, then unloads the module.
  void unload();

  Host host;
  Module module;

 private:
  std::deque<HandlerServer> servers_;  // a deque, so the servers handed out never move
};

}  // namespace zq::test
