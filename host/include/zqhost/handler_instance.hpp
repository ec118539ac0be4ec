// The one way the host drives a handler's slots: a HandlerServer is an activated server
// (its module, class, name and the tables its activation filled), a HandlerInstance one
// instance of it. Every call through a HandlerInstance checks its slot, is named for the
// crash report (server, class, callback, frame) and for the call trace, and what the
// module does wrong is dealt with as the host's MisbehaviourPolicy says.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "zq_eval.h"
#include "zq_module.h"
#include "zqhost/crash_report.hpp"
#include "zqhost/handler.hpp"
#include "zqhost/host.hpp"

namespace zq {

class Module;

// A handler server bound to its module, and the tables its activation fills. The tables
// are the server's, shared by all its instances, as one activation serves them all.
class HandlerServer : public HandlerTables {
 public:
  // Tables for a handler of that class, bound to no server yet (bind() does).
  explicit HandlerServer(std::string_view className, unsigned char fill = 0)
      : HandlerTables(className, fill),
        displacement_(className == ZQ_CLASS_DISPLACEMENT_HANDLER),
        filter_(className == ZQ_CLASS_IMAGE_FILTER_HANDLER) {}
  HandlerServer(const Module &module, std::string_view className, std::string_view serverName);

  void bind(const Module &module, std::string_view serverName);
  // Activates the bound server into the tables as they stand; its result.
  std::int32_t activate(std::int32_t version = ZQ_HOST_VERSION, ServiceLookup lookup = nullptr);
  using HandlerTables::activate;

  const Module *module() const { return module_; }
  const std::string &serverName() const { return serverName_; }
  // The call a crash report names while it lives.
  ModuleCall calling(std::string_view callback, std::int32_t frame = -1) const;
  // Whether the server's class is "DisplacementHandler" or "ImageFilterHandler", whose
  // records differ from the others' (found once, not on every call).
  bool displacement() const { return displacement_; }
  bool filter() const { return filter_; }

 private:
  bool displacement_, filter_;
  const Module *module_ = nullptr;
  std::string serverName_;
};

// One handler instance and the server it belongs to. It owns the instance from create()
// to destroy() (the destructor destroys it too), unless it only borrows one another owner
// made. Moves, never copies.
class HandlerInstance {
 public:
  HandlerInstance(Host &host, const HandlerServer &server) : host_(&host), server_(&server) {}
  // A proxy for an instance that someone else made and destroys.
  static HandlerInstance borrowing(Host &host, const HandlerServer &server, void *instance);
  // A proxy that owns an instance made earlier (and let go by release()).
  static HandlerInstance adopting(Host &host, const HandlerServer &server, void *instance);
  // Gives up the instance, which the caller destroys later (through adopting()).
  void *release() { return std::exchange(instance_, nullptr); }
  ~HandlerInstance() { destroyWithoutThrowing(); }
  HandlerInstance(HandlerInstance &&other) noexcept;
  HandlerInstance &operator=(HandlerInstance &&other) noexcept;
  HandlerInstance(const HandlerInstance &) = delete;
  HandlerInstance &operator=(const HandlerInstance &) = delete;

  // Slot 1: the instance for that item; false when the server gave none (its text, if
  // any, in *errorText) or installed no create.
  bool create(ZqItemID item, const char **errorText = nullptr, void *context = nullptr);
  // Slot 2; nothing without an instance. A borrowed instance is only let go.
  void destroy();
  // Slots 3 to 6: null or the module's error text (or description); a slot the server did
  // not install gives null.
  const char *copyFrom(const HandlerInstance &from) const;
  const char *load(const LoadStream *stream) const;
  const char *save(const SaveStream *stream) const;
  const char *describe() const;
  // Whether the server installed save and load: one that did not keeps no data.
  bool saves() const { return server_->inst.save != nullptr; }
  bool loads() const { return server_->inst.load != nullptr; }

  // A displacement handler's item slots, each skipped when not installed: the items it
  // depends on (null for none), and the items that changed ((old, new) pairs).
  const ZqItemID *useItems() const;
  void changeID(const ZqItemID *pairs) const;
  // A displacement handler's frame slots, each skipped when not installed.
  const char *init(std::int32_t mode) const;
  void cleanup() const;
  const char *newTime(std::int32_t frame, double time) const;
  // Slot 4 of a displacement handler, slot 3 of the others: the handler's flags.
  std::uint32_t flags() const;

  // Whether the evaluation slot of the instance's class is installed; when it is not, an
  // evaluate is a misbehaviour (and does nothing).
  bool evaluates() const;
  // The evaluations of a channel, an item-motion and an image-filter handler: the record
  // is built by the evaluation services; `frame` is for the crash report.
  void evaluate(const ChannelEvalRecord &record, std::int32_t frame) const;
  void evaluate(const MotionEvalRecord &record, std::int32_t frame) const;
  void evaluate(const FilterEvalRecord &record, std::int32_t frame) const;
  // A displacement handler moving one point, on a worker thread inside a call the host
  // thread named (displacing()); unchecked and untraced, as it runs once per point:
  // callers check evaluates() once first.
  void displace(PointAccess *point) const { server_->record.displacement.evaluate(instance_, point); }
  // The call a crash report names while the workers displace a frame's points.
  ModuleCall displacing(std::int32_t frame) const { return server_->calling("evaluate", frame); }

  void *get() const { return instance_; }
  explicit operator bool() const { return instance_ != nullptr; }
  const HandlerServer &server() const { return *server_; }
  const std::string &className() const { return server_->handlerClass(); }

 private:
  // destroy() where nothing may throw (the destructor, a move): a misbehaviour the policy
  // would stop on is recorded in the accounting instead.
  void destroyWithoutThrowing() noexcept;
  // What the module did wrong in that callback, dealt with as the host's policy says.
  void misbehaved(std::string_view callback, const std::string &what) const;
  // Records the call in the host's trace when the trace is on, as the table and slot it
  // went through ("InstanceHooks", "FrameHooks", "HandlerRecord").
  void trace(std::string_view table, int slot, std::initializer_list<TraceValue> args, TraceValue result = {}) const;

  Host *host_;
  const HandlerServer *server_;
  void *instance_ = nullptr;
  bool owned_ = true;
};

}  // namespace zq
