// What a module leaves once the host is done with it: after every instance of every
// handler has been through a full cycle (create, copy, save, load, its panel opened,
// destroy) and the module is unloaded, no host object, toolkit block or window, or wave
// may be live, no misuse may have been seen, and no callback may reach freed user data.
#include "checks.hpp"
#include "session.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"

namespace zq::validate {

namespace {

// The full cycle for every handler; gives false (why set) when the host cannot load the
// module or it has no handler making instances.
bool fullCycle(Session &session, std::string &why) {
  int made = 0;
  for (const ServerInfo *server : session.handlers()) {
    ActiveHandler &h = session.activate(*server);
    if (h.result != ZQ_ACTIVATE_READY) continue;
    void *a = session.create(h);
    void *b = session.create(h);
    if (!a || !b) continue;
    ++made;
    session.call(h, b).copyFrom(session.call(h, a));
    const SavedItems saved = session.save(h, a);
    session.load(h, b, saved);
    session.call(h, b).describe();
    for (const ServerInfo *iface : session.interfaces())
      if (iface->serverName == server->serverName && handlerClassOf(iface->className) == server->className) {
        session.openInterface(*iface, a);
        session.openInterface(*iface, b);
      }
    session.destroy(h, a);
    session.destroy(h, b);
  }
  if (!made) why = session.handlers().empty() ? "the module has no handler server" : "no handler made an instance";
  return made > 0;
}

template <class Judge>
CheckResult afterCycle(const CheckContext &ctx, Judge &&judge) {
  std::optional<Session> session;
  try {
    session.emplace(ctx.module);
  } catch (const HostError &e) {
    return CheckResult::skip(std::string("the host does not load the module: ") + e.what());
  }
  std::string why;
  if (!fullCycle(*session, why)) return CheckResult::skip(why);
  return judge(*session);
}

}  // namespace

CheckResult checkObjectsReleased(const CheckContext &ctx) {
  return afterCycle(ctx, [](Session &session) {
    const auto afterDestroy = session.liveObjects();
    session.unload();
    const auto afterUnload = session.liveObjects();
    if (!afterUnload.empty()) return CheckResult::fail("after destroy and unload: " + summarize(afterUnload));
    return CheckResult::pass(afterDestroy.empty() ? "" : "released at unload: " + summarize(afterDestroy));
  });
}

CheckResult checkNoMisuse(const CheckContext &ctx) {
  return afterCycle(ctx, [](Session &session) {
    session.unload();
    const auto misuse = session.misuse();
    return misuse.empty() ? CheckResult::pass() : CheckResult::fail(summarize(misuse));
  });
}

CheckResult checkNoCallbackAfterDestroy(const CheckContext &ctx) {
  return afterCycle(ctx, [](Session &session) {
    // The host acts on whatever the module left: a key set in every envelope still
    // live, then the envelope removed, as a person editing the scene would.
    auto &envelopes = session.host().set<EnvelopeServices>();
    for (ZqEnvelopeID e : envelopes.envelopes()) {
      envelopes.userSetKey(e, 0.5, 1.0);
      envelopes.userDestroyEnvelope(e);
    }
    session.unload();
    if (envelopes.eventsRefused())
      return CheckResult::fail(std::to_string(envelopes.eventsRefused()) +
                               " envelope events would have reached freed user data");
    return CheckResult::pass();
  });
}

}  // namespace zq::validate
