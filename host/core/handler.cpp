/*
 * Pairs handler classes with their interface classes and prepares the tables a handler server
 * fills in when it is activated. HandlerTables owns the tables and wires the record to them, and
 * activate() passes that record to the server, found either by name in a module or given directly.
 */
#include "zqhost/handler.hpp"

#include <cstring>
#include <iterator>

#include "zqhost/host.hpp"
#include "zqhost/module.hpp"

namespace zq {

namespace {

// Each handler class beside the interface class that goes with it.
constexpr const char *kPairs[][2] = {
    {ZQ_CLASS_DISPLACEMENT_HANDLER, ZQ_CLASS_DISPLACEMENT_INTERFACE},
    {ZQ_CLASS_CHANNEL_HANDLER, ZQ_CLASS_CHANNEL_INTERFACE},
    {ZQ_CLASS_ITEM_MOTION_HANDLER, ZQ_CLASS_ITEM_MOTION_INTERFACE},
    {ZQ_CLASS_IMAGE_FILTER_HANDLER, ZQ_CLASS_IMAGE_FILTER_INTERFACE},
};

}  // namespace

bool isHandlerClass(std::string_view className) { return !interfaceClassOf(className).empty(); }
bool isInterfaceClass(std::string_view className) { return !handlerClassOf(className).empty(); }

// An empty result means the class is not in the pairs, which is what isHandlerClass() tests;
// handlerClassOf() serves isInterfaceClass() in the same way.
std::string interfaceClassOf(std::string_view handlerClass) {
  for (const auto &pair : kPairs)
    if (handlerClass == pair[0]) return pair[1];
  return {};
}

std::string handlerClassOf(std::string_view interfaceClass) {
  for (const auto &pair : kPairs)
    if (interfaceClass == pair[1]) return pair[0];
  return {};
}

HandlerTables::HandlerTables(std::string_view className, unsigned char fill) : className_(className) { clear(fill); }

// The fill must come before the pointers, since it overwrites the record too. Slots that nobody
// writes afterwards keep the fill byte. A further call wipes what an activation wrote, so the
// server must then be activated again.
void HandlerTables::clear(unsigned char fill) {
  std::memset(&inst, fill, sizeof inst);
  std::memset(&item, fill, sizeof item);
  std::memset(&frame, fill, sizeof frame);
  std::memset(&record, fill, sizeof record);
  if (className_ == ZQ_CLASS_DISPLACEMENT_HANDLER) {
    record.displacement.inst = &inst;
    record.displacement.item = &item;
    record.displacement.frame = &frame;
  } else {
    record.channel.inst = &inst;  // slot 0 in every other handler class
  }
}

std::int32_t HandlerTables::activate(const Module &module, std::string_view serverName, std::int32_t version,
                                     ServiceLookup lookup) {
  return module.activate(className_, serverName, &record, version, lookup);
}

// This path skips Module::activate(), so it has to put in the host's own lookup for a null one
// itself.
std::int32_t HandlerTables::activate(const ServerInfo &server, std::int32_t version, ServiceLookup lookup) {
  return server.activate(version, lookup ? lookup : Host::lookupFunction(), &record);
}

}  // namespace zq
