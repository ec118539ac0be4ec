// What a check works in: a fresh host with the module loaded through the host's loader,
// a small sample scene fitting every handler class, the module's servers activated with
// real records, instances created for the sample scene and destroyed in order, and the
// lists of what is left behind and what was misused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zq_module.h"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"
#include "zqhost/saved_items.hpp"
#include "zqvalidate/rules.hpp"

namespace zq::validate {

// A handler server activated with the host's tables.
struct ActiveHandler : HandlerServer {
  ActiveHandler(const Module &m, const ServerInfo &s) : HandlerServer(m, s.className, s.serverName), server(&s) {}
  const ServerInfo *server;
  std::int32_t result = -1;
};

// Puts the toolkit and the audio library back to a fresh state, echoes off, so that a
// check counts only what its own module does. Every check starts with it.
void freshPlatform();

class Session {
 public:
  // Throws ModuleError when the host's loader refuses the module.
  explicit Session(const std::filesystem::path &module);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  Host &host() { return host_; }
  const Module &module() const { return *module_; }
  std::vector<const ServerInfo *> handlers() const;
  std::vector<const ServerInfo *> interfaces() const;

  // Activates a handler server (version 4, every service there).
  ActiveHandler &activate(const ServerInfo &handler);
  // The item of the sample scene a handler of that class is created for (null for an
  // image filter, which belongs to no item).
  ZqItemID sampleItem(std::string_view handlerClass) const;
  ZqChannelID sampleChannel() const { return channel_; }

  // The proxy the host calls the instance through; the session owns the instance.
  HandlerInstance call(const ActiveHandler &handler, void *instance) {
    return HandlerInstance::borrowing(host_, handler, instance);
  }
  // An instance of the handler for the sample scene; null (error text kept) when refused.
  void *create(ActiveHandler &handler, ZqItemID item);
  void *create(ActiveHandler &handler) { return create(handler, sampleItem(handler.server->className)); }
  const std::string &lastError() const { return lastError_; }
  // Closes the value panels bound to the instance, as the host does, then destroys it.
  void destroy(ActiveHandler &handler, void *instance);
  SavedItems save(ActiveHandler &handler, void *instance);
  // Loads the items; gives the number of integer, float and text reads that found nothing.
  int load(ActiveHandler &handler, void *instance, const SavedItems &items);

  // Opens the interface of that server on the instance, as a user asking for the panel:
  // gives the activation's result; the value panel it handed over (if any) is closed.
  std::int32_t openInterface(const ServerInfo &iface, void *instance, InterfaceRecord *out = nullptr);

  // Destroys every instance still live (newest first), then unloads the module.
  void unload();

  // Host objects, toolkit blocks and windows, and waves still live, one line each.
  std::vector<std::string> liveObjects();
  // Misuse the host, the toolkit or the audio library saw, one line each.
  std::vector<std::string> misuse();

 private:
  void buildSampleScene();

  // Runs freshPlatform() before the host is made.
  struct FreshPlatform {
    FreshPlatform() { freshPlatform(); }
  } fresh_;
  Host host_;
  std::optional<Module> module_;
  std::vector<std::unique_ptr<ActiveHandler>> active_;
  struct Live {
    ActiveHandler *handler;
    void *instance;
  };
  std::vector<Live> live_;
  ZqItemID object_ = nullptr;
  ZqItemID mover_ = nullptr;
  ZqChannelID channel_ = nullptr;
  std::string lastError_;
};

// Runs `body` for every handler server of the module that activates, with an instance
// made on the sample scene, in one session. Gives skip when the host cannot load the
// module, it has no handler or none made an instance; otherwise fail when any body
// failed, warn when any warned, pass. Each detail is prefixed with the server.
using HandlerBody = std::function<CheckResult(Session &, ActiveHandler &, void *instance)>;
CheckResult eachHandler(const CheckContext &ctx, const HandlerBody &body);

// The first `limit` lines joined with "; ", and how many more there were.
std::string summarize(const std::vector<std::string> &lines, std::size_t limit = 3);

}  // namespace zq::validate
