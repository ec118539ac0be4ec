// A handler server as the host drives it: the classes the host knows and how each handler
// class pairs with its interface class, the tables a handler activation fills, wired as
// the class has them, and the activation itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zq_module.h"

namespace zq {

class Module;
struct ServerInfo;

bool isHandlerClass(std::string_view className);
bool isInterfaceClass(std::string_view className);
// The interface class that opens panels on instances of a handler class; "" for a class
// that is no handler class.
std::string interfaceClassOf(std::string_view handlerClass);
// The handler class an interface class opens panels for; "" for any other class.
std::string handlerClassOf(std::string_view interfaceClass);

// The host's tables for one handler server: the HandlerRecord and the hook tables it
// points to. A "DisplacementHandler" record points to all three tables (slots 0 to 2);
// every other handler class's record points to the instance table alone (slot 0). The
// record points into this object, so it is neither copied nor moved.
class HandlerTables {
 public:
  // Tables for a handler of that class, zero-filled, or filled with `fill` where the
  // host leaves them to the server (so that a check sees any write).
  explicit HandlerTables(std::string_view className, unsigned char fill = 0);
  HandlerTables(const HandlerTables &) = delete;
  HandlerTables &operator=(const HandlerTables &) = delete;

  // Back to the state the constructor left: every table filled with `fill`, the record
  // wired again.
  void clear(unsigned char fill = 0);

  // Activates the module's server of the tables' class and that name; its result. Throws
  // HostError when the module has no such server.
  std::int32_t activate(const Module &module, std::string_view serverName, std::int32_t version = ZQ_HOST_VERSION,
                        ServiceLookup lookup = nullptr);
  // Activates that server (of the tables' class); its result.
  std::int32_t activate(const ServerInfo &server, std::int32_t version = ZQ_HOST_VERSION,
                        ServiceLookup lookup = nullptr);

  const std::string &handlerClass() const { return className_; }

  InstanceHooks inst;
  ItemHooks item;
  FrameHooks frame;
  HandlerRecord record;

 private:
  std::string className_;
};

}  // namespace zq
