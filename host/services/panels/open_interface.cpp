/*
 * Activates a module's interface server on one instance, with the record first reset to hold just
 * that instance. Given a callback, it runs the activation under whileOpening, so the callback sees
 * opened panels from inside the module's call.
 */
#include "zqhost/module.hpp"
#include "zqhost/panels.hpp"

namespace zq {

std::int32_t openInterface(Host &host, const Module &module, std::string_view interfaceClass,
                           std::string_view serverName, void *instance, InterfaceRecord &record,
                           const EmbeddedPanelHandler &onEmbedded) {
  record = InterfaceRecord{};
  record.instance = instance;
  if (!onEmbedded) return module.activate(interfaceClass, serverName, &record);
  auto &panels = host.set<PanelServices>();
  std::int32_t result = -1;
  panels.whileOpening([&] { result = module.activate(interfaceClass, serverName, &record); },
                      [&](ZqPanelID opened) {
                        // A panel that embeds no value panel passes without a callback.
                        if (ZqXPanelID embedded = panels.embeddedXPanel(opened)) onEmbedded(opened, embedded);
                      });
  return result;
}

}  // namespace zq
