// A module whose sources are linked into the test program, driven as the host drives a
// loaded one: startup once, activations through the server table, shutdown at the end.
#pragma once

#include <cstring>

#include "zq_module.h"
#include "zqhost/host.hpp"

extern "C" const ModuleRecord _mod_descrip;

namespace zq::faults {

class InProcessModule {
 public:
  InProcessModule() { started_ = _mod_descrip.startup ? _mod_descrip.startup() != nullptr : true; }
  ~InProcessModule() {
    if (_mod_descrip.shutdown) _mod_descrip.shutdown();
  }
  InProcessModule(const InProcessModule &) = delete;
  InProcessModule &operator=(const InProcessModule &) = delete;

  bool started() const { return started_; }
  // The server's activation result, or -1 when the module has no such server.
  std::int32_t activate(const char *className, const char *serverName, void *record) const {
    for (const ServerEntry *e = _mod_descrip.serverTable; e && e->className; ++e)
      if (std::strcmp(e->className, className) == 0 && std::strcmp(e->serverName, serverName) == 0)
        return e->activate(ZQ_HOST_VERSION, Host::lookupFunction(), record);
    return -1;
  }

 private:
  bool started_ = false;
};

}  // namespace zq::faults
