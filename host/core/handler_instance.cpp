/*
 * Calls a module's handler callbacks on behalf of the host. HandlerServer ties a server's callback
 * tables to its module and name; HandlerInstance holds one instance pointer made by those tables.
 * Each callback goes the same way: check that its slot is installed, hold a ModuleCall while it
 * runs so that a crash is reported against it, then record the call in the trace. A server must be
 * bound and activated before instances use its tables. Missing callbacks are either passed over or
 * sent to misbehaved, depending on the callback.
 */
#include "zqhost/handler_instance.hpp"

#include <exception>
#include <utility>

#include "zqhost/errors.hpp"
#include "zqhost/module.hpp"

namespace zq {

HandlerServer::HandlerServer(const Module &module, std::string_view className, std::string_view serverName)
    : HandlerServer(className) {
  bind(module, serverName);
}

// Keeps a pointer to the module, so the module must stay where it is for as long as this server is
// used.
void HandlerServer::bind(const Module &module, std::string_view serverName) {
  module_ = &module;
  serverName_ = serverName;
}

// Needs bind first, since module_ is dereferenced. The call is noted here too, so a crash during
// activation names the server.
std::int32_t HandlerServer::activate(std::int32_t version, ServiceLookup lookup) {
  const ModuleCall call = calling("activate");
  return HandlerTables::activate(*module_, serverName_, version, lookup);
}

// Works on an unbound server as well. The result is built in the caller's variable, so the note
// begins here and ends with the caller's scope.
ModuleCall HandlerServer::calling(std::string_view callback, std::int32_t frame) const {
  // Views, not copies: a call made every frame allocates nothing for its report.
  const std::string_view module = module_ ? std::string_view(module_->path().native()) : std::string_view("");
  // ModuleCall copies the texts into its own buffers, so the views need to last only through its
  // constructor.
  return ModuleCall(module, serverName_, handlerClass(), callback, frame);
}

// The module's destroy is not called for a borrowed instance: destroy sees owned_ false and just
// lets the pointer go.
HandlerInstance HandlerInstance::borrowing(Host &host, const HandlerServer &server, void *instance) {
  HandlerInstance out(host, server);
  out.instance_ = instance;
  out.owned_ = false;
  return out;
}

HandlerInstance HandlerInstance::adopting(Host &host, const HandlerServer &server, void *instance) {
  HandlerInstance out(host, server);
  out.instance_ = instance;
  return out;
}

// The source is left without an instance, so its destructor destroys nothing. Its host_ and
// server_ stay set.
HandlerInstance::HandlerInstance(HandlerInstance &&other) noexcept
    : host_(other.host_),
      server_(other.server_),
      instance_(std::exchange(other.instance_, nullptr)),
      owned_(other.owned_) {}

HandlerInstance &HandlerInstance::operator=(HandlerInstance &&other) noexcept {
  if (this != &other) {
    // The old instance goes first, while server_ still points to the tables that made it.
    destroyWithoutThrowing();
    host_ = other.host_;
    server_ = other.server_;
    instance_ = std::exchange(other.instance_, nullptr);
    owned_ = other.owned_;
  }
  return *this;
}

// Any instance already held is destroyed first. Success is judged by the returned pointer alone:
// an error text beside a non-null instance does not make this false.
bool HandlerInstance::create(ZqItemID item, const char **errorText, void *context) {
  destroy();
  // The object may have been borrowing before; what is made here is its own.
  owned_ = true;
  // Cleared before the call, so the caller cannot mistake an older text for this call's error.
  if (errorText) *errorText = nullptr;
  if (!server_->inst.create) {
    misbehaved("create", "installed no create");
    return false;
  }
  // Gives the module a valid place to write its error even when the caller wants none.
  const char *ignored = nullptr;
  const char **error = errorText ? errorText : &ignored;
  {
    // The inner scope ends the note as soon as the module returns, so a crash in the tracing below
    // is not blamed on the module.
    const ModuleCall call = server_->calling("create");
    instance_ = server_->inst.create(context, item, error);
  }
  trace("InstanceHooks", 1, {traced(context), traced(item)}, traced(instance_));
  return instance_ != nullptr;
}

void HandlerInstance::destroy() {
  // Emptied before anything can throw, so a second destroy, or the destructor after an exception,
  // does not hand the module the same pointer again.
  void *instance = std::exchange(instance_, nullptr);
  if (!instance || !owned_) return;
  if (!server_->inst.destroy) {
    misbehaved("destroy", "installed no destroy (the instance is left behind)");
    return;
  }
  {
    const ModuleCall call = server_->calling("destroy");
    server_->inst.destroy(instance);
  }
  trace("InstanceHooks", 2, {traced(instance)});
}

// destroy can throw ModuleError through misbehaved under the Abort policy. Here, where no
// exception may leave, its text becomes a violation instead.
void HandlerInstance::destroyWithoutThrowing() noexcept {
  try {
    destroy();
  } catch (const std::exception &e) {
    try {
      host_->accounting().violation(e.what());
    } catch (...) {  // no memory for the record: nothing more can be done here
    }
  }
}

// Null comes back both when no copy is installed and when the module gave no error text. A text is
// the module's own pointer, not a copy.
const char *HandlerInstance::copyFrom(const HandlerInstance &from) const {
  if (!server_->inst.copy) return nullptr;
  const char *error = nullptr;
  {
    const ModuleCall call = server_->calling("copy");
    error = server_->inst.copy(instance_, from.instance_);
  }
  trace("InstanceHooks", 3, {traced(instance_), traced(from.instance_)}, traced(error));
  return error;
}

const char *HandlerInstance::load(const LoadStream *stream) const {
  if (!server_->inst.load) return nullptr;
  const char *error = nullptr;
  {
    const ModuleCall call = server_->calling("load");
    error = server_->inst.load(instance_, stream);
  }
  trace("InstanceHooks", 4, {traced(instance_)}, traced(error));
  return error;
}

const char *HandlerInstance::save(const SaveStream *stream) const {
  if (!server_->inst.save) return nullptr;
  const char *error = nullptr;
  {
    const ModuleCall call = server_->calling("save");
    error = server_->inst.save(instance_, stream);
  }
  trace("InstanceHooks", 5, {traced(instance_)}, traced(error));
  return error;
}

// Unlike a missing describe, which gives null quietly, an installed one that returns null is
// reported.
const char *HandlerInstance::describe() const {
  if (!server_->inst.describe) return nullptr;
  const char *text = nullptr;
  {
    const ModuleCall call = server_->calling("describe");
    text = server_->inst.describe(instance_);
  }
  trace("InstanceHooks", 6, {traced(instance_)}, traced(text));
  if (!text) misbehaved("describe", "gave no description");
  return text;
}

// The array stays the module's; it is passed on as received, and null can also mean that the slot
// is empty.
const ZqItemID *HandlerInstance::useItems() const {
  if (!server_->item.useItems) return nullptr;
  const ZqItemID *items = nullptr;
  {
    const ModuleCall call = server_->calling("useItems");
    items = server_->item.useItems(instance_);
  }
  trace("ItemHooks", 0, {traced(instance_)}, traced(items));
  return items;
}

void HandlerInstance::changeID(const ZqItemID *pairs) const {
  if (!server_->item.changeID) return;
  {
    const ModuleCall call = server_->calling("changeID");
    server_->item.changeID(instance_, pairs);
  }
  trace("ItemHooks", 1, {traced(instance_), traced(pairs)});
}

const char *HandlerInstance::init(std::int32_t mode) const {
  if (!server_->frame.init) return nullptr;
  const char *error = nullptr;
  {
    const ModuleCall call = server_->calling("init");
    error = server_->frame.init(instance_, mode);
  }
  trace("FrameHooks", 0, {traced(instance_), traced(mode)}, traced(error));
  return error;
}

void HandlerInstance::cleanup() const {
  if (!server_->frame.cleanup) return;
  {
    const ModuleCall call = server_->calling("cleanup");
    server_->frame.cleanup(instance_);
  }
  trace("FrameHooks", 1, {traced(instance_)});
}

const char *HandlerInstance::newTime(std::int32_t frame, double time) const {
  if (!server_->frame.newTime) return nullptr;
  const char *error = nullptr;
  {
    // The frame goes into the note, so that a crash report can say at which frame the callback
    // died.
    const ModuleCall call = server_->calling("newTime", frame);
    error = server_->frame.newTime(instance_, frame, time);
  }
  trace("FrameHooks", 2, {traced(instance_), traced(frame), traced(time)}, traced(error));
  return error;
}

// Displacement handlers keep flags in a different slot from the other kinds, so both the function
// and the slot number traced, 4 or 3, depend on the kind.
std::uint32_t HandlerInstance::flags() const {
  const bool displacement = server_->displacement();
  std::uint32_t (*slot)(void *) = displacement ? server_->record.displacement.flags : server_->record.channel.flags;
  if (!slot) return ZQ_HANDLER_FLAGS_NONE;
  std::uint32_t flags = 0;
  {
    const ModuleCall call = server_->calling("flags");
    flags = slot(instance_);
  }
  trace("HandlerRecord", displacement ? 4 : 3, {traced(instance_)}, traced(flags));
  return flags;
}

// Lets a caller find out beforehand whether evaluation is possible; the evaluate overloads report
// a missing callback as misbehaviour.
bool HandlerInstance::evaluates() const {
  const HandlerRecord &r = server_->record;
  if (server_->displacement()) return r.displacement.evaluate != nullptr;
  if (server_->filter()) return r.filter.process != nullptr;
  return r.channel.evaluate != nullptr;  // channel and item motion: slot 2 both
}

// The overload is picked by the record's type and is not checked against the server's kind, so the
// caller must pass the record that fits. With no callback installed and no Abort policy, it
// returns with the record untouched.
void HandlerInstance::evaluate(const ChannelEvalRecord &record, std::int32_t frame) const {
  if (!server_->record.channel.evaluate) return misbehaved("evaluate", "installed no evaluate");
  {
    const ModuleCall call = server_->calling("evaluate", frame);
    server_->record.channel.evaluate(instance_, &record);
  }
  trace("HandlerRecord", 2, {traced(instance_), traced(frame)});
}

void HandlerInstance::evaluate(const MotionEvalRecord &record, std::int32_t frame) const {
  if (!server_->record.motion.evaluate) return misbehaved("evaluate", "installed no evaluate");
  {
    const ModuleCall call = server_->calling("evaluate", frame);
    server_->record.motion.evaluate(instance_, &record);
  }
  trace("HandlerRecord", 2, {traced(instance_), traced(frame)});
}

// Filters call this slot process, and the crash note and messages use that name.
void HandlerInstance::evaluate(const FilterEvalRecord &record, std::int32_t frame) const {
  if (!server_->record.filter.process) return misbehaved("process", "installed no process");
  {
    const ModuleCall call = server_->calling("process", frame);
    server_->record.filter.process(instance_, &record);
  }
  trace("HandlerRecord", 2, {traced(instance_), traced(frame)});
}

// Ignore drops the report and Abort throws ModuleError. Otherwise it goes to both the accounting,
// as a violation, and the message log, as a warning. Callers must therefore be ready both for an
// exception and for carrying on after it returns.
void HandlerInstance::misbehaved(std::string_view callback, const std::string &what) const {
  const MisbehaviourPolicy policy = host_->misbehaviourPolicy();
  if (policy == MisbehaviourPolicy::Ignore) return;
  const std::string who = server_->handlerClass() + " \"" + server_->serverName() + "\"";
  const std::string path = server_->module() ? server_->module()->path().string() : std::string();
  if (policy == MisbehaviourPolicy::Abort)
    throw ModuleError(path, who + ", in its " + std::string(callback) + ": " + what);
  host_->accounting().violation(path + ": " + who + ", in its " + std::string(callback) + ": " + what);
  host_->messages().add({MessageLevel::Warning, path + ": " + who, what});
}

// Slot numbers count within the named table, so "InstanceHooks" with 1 is create and with 2 is
// destroy.
void HandlerInstance::trace(std::string_view table, int slot, std::initializer_list<TraceValue> args,
                            TraceValue result) const {
  CallTrace &t = host_->trace();
  if (t.on()) t.record(table, slot, args, std::move(result));
}

}  // namespace zq
