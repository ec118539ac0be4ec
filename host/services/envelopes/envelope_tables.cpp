// The C tables of "Animation Envelopes" and "Channel Info": each entry records the call
// in the trace and hands it to the current host's envelope service.
#include "envelope_state.hpp"

namespace zq {
namespace {

// The service name that every "Animation Envelopes" entry below is traced under, and the name
// install registers table_ by; the number after it in a record call is the entry's slot in that
// table.
constexpr const char *kEnv = ZQ_ENVELOPES;

// The C entries carry no host argument, so the current host is looked up anew on every call.
EnvelopeServices &envs() { return Host::current().set<EnvelopeServices>(); }
CallTrace &trace() { return Host::current().trace(); }

ZqEnvelopeID c_create(ZqChanGroupID group, const char *name, std::int32_t type) {
  ZqEnvelopeID id = envs().create(group, name, type);
  // Recorded after the call because the entry includes the new handle.
  trace().record(kEnv, 0, {traced(group), traced(name), traced(type)}, traced(id));
  return id;
}

void c_destroy(ZqEnvelopeID env) {
  // Recorded before the envelope goes, so whatever an event callback calls through this table
  // during the destruction is traced after this entry.
  trace().record(kEnv, 1, {traced(env)});
  envs().destroy(env, "destroy");
}

ZqChanGroupID c_createGroup(ZqChanGroupID parent, const char *name) {
  ZqChanGroupID id = envs().createGroup(parent, name);
  trace().record(kEnv, 2, {traced(parent), traced(name)}, traced(id));
  return id;
}

void c_destroyGroup(ZqChanGroupID group) {
  trace().record(kEnv, 3, {traced(group)});
  // The final true marks the group as destroyed by a module rather than by the host.
  envs().destroyGroup(group, "destroyGroup", true);
}

const char *c_load(ZqEnvelopeID env, const LoadStream *stream) {
  // Null means success, otherwise the text says what failed. A successful load fires the keys
  // event before it returns, so calls made by that callback are traced ahead of the load itself.
  const char *error = envs().load(env, stream);
  trace().record(kEnv, 5, {traced(env), traced(stream)}, traced(error));
  return error;
}

const char *c_save(ZqEnvelopeID env, const SaveStream *stream) {
  const char *error = envs().save(env, stream);
  trace().record(kEnv, 6, {traced(env), traced(stream)}, traced(error));
  return error;
}

ZqKeyID c_setKey(ZqEnvelopeID env, double time, double value) {
  // Traced ahead of the change and any event it fires; the returned key handle is therefore not in
  // the entry.
  trace().record(kEnv, 10, {traced(env), traced(time), traced(value)});
  return envs().setKey(env, time, value);
}

ZqKeyID c_keyAt(ZqEnvelopeID env, double time) {
  ZqKeyID key = envs().keyAt(env, time);
  trace().record(kEnv, 12, {traced(env), traced(time)}, traced(key));
  return key;
}

ZqKeyID c_nextKey(ZqEnvelopeID env, ZqKeyID key) {
  ZqKeyID next = envs().nextKey(env, key);
  trace().record(kEnv, 13, {traced(env), traced(key)}, traced(next));
  return next;
}

std::int32_t c_keyParam(ZqEnvelopeID env, ZqKeyID key, std::int32_t param, double *out) {
  std::int32_t ok = envs().keyParam(env, key, param, out);
  trace().record(kEnv, 16, {traced(env), traced(key), traced(param), traced(out)}, traced(ok));
  return ok;
}

void c_setEventFunc(ZqEnvelopeID env, ZqEnvelopeEventFunc fn, void *data) {
  // The function pointer is cast to a plain address only for the trace; the service receives it
  // with its own type.
  trace().record(kEnv, 17, {traced(env), traced(reinterpret_cast<const void *>(fn)), traced(data)});
  envs().setEventFunc(env, fn, data);
}

std::int32_t c_graphEditor(ZqChanGroupID group, void *reserved1, void *reserved2, void *instance) {
  // The two reserved arguments go into the trace but not to the service. The result is 0 for a
  // live group and 1 for one that is not.
  std::int32_t result = envs().graphEditor(group, instance);
  trace().record(kEnv, 8, {traced(group), traced(reserved1), traced(reserved2), traced(instance)}, traced(result));
  return result;
}

double envelopeValue(ZqEnvelopeID env, double time) {
  // Calls evaluate, the module's route to a value; the host's own outputs use channelValue, which
  // leaves no trace entry.
  double v = envs().evaluate(env, time);
  trace().record(ZQ_CHANNEL_INFO, 7, {traced(env), traced(time)}, traced(v));
  return v;
}

}  // namespace

// Both tables are filled before they are registered, so a lookup cannot meet a half-filled one.
// They are registered by address and are members of this object, so it must stay in place while
// modules may call through them.
void EnvelopeServices::install(Host &host) {
  host_ = &host;
  table_.create = &c_create;
  table_.destroy = &c_destroy;
  table_.createGroup = &c_createGroup;
  table_.destroyGroup = &c_destroyGroup;
  table_.load = &c_load;
  table_.save = &c_save;
  table_.graphEditor = &c_graphEditor;
  table_.setKey = &c_setKey;
  table_.keyAt = &c_keyAt;
  table_.nextKey = &c_nextKey;
  table_.keyParam = &c_keyParam;
  table_.setEventFunc = &c_setEventFunc;
  channelInfo_.envelopeValue = &envelopeValue;
  host.services().add(ZQ_ENVELOPES, &table_);
  host.services().add(ZQ_CHANNEL_INFO, &channelInfo_);
}

ZQ_HOST_SERVICE_SET(EnvelopeServices);

}  // namespace zq
