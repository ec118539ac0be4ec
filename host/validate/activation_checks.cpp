// Activations as a host makes them: the version test, a ready server, and each service
// the server looks up taken away in turn.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "checks.hpp"
#include "session.hpp"
#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"

namespace zq::validate {

namespace {

// Not zero, so that a server clearing the record shows as a change.
constexpr unsigned char kPattern = 0xA5;

// The records a host hands an activation, filled with a pattern where the host leaves
// them to the server, so that any write shows.
class Probe {
 public:
  Probe(const ServerInfo &server, void *instance) : server_(server), handler_(server.className, kPattern) {
    // The instance is set after the fill because it is the host's input; the rest of the record
    // stays patterned until the server writes to it.
    std::memset(&iface_, kPattern, sizeof iface_);
    iface_.instance = instance;
  }
  Probe(const Probe &) = delete;
  Probe &operator=(const Probe &) = delete;

  bool isInterface() const { return isInterfaceClass(server_.className); }
  std::int32_t activate(std::int32_t version) {
    // Handler servers are activated through their tables; interface servers are called directly
    // with the lookup function and this probe's own record.
    if (!isInterface()) return handler_.activate(server_, version);
    return server_.activate(version, Host::lookupFunction(), &iface_);
  }
  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> out;
    auto add = [&](const auto &v) {
      // Whole records are copied byte by byte, padding included. This works because snapshots are
      // only compared with others of the same probe. Only the records this kind of server is given
      // are included.
      const auto *p = reinterpret_cast<const unsigned char *>(&v);
      out.insert(out.end(), p, p + sizeof v);
    };
    if (isInterface()) {
      add(iface_);
    } else {
      add(handler_.record);
      add(handler_.inst);
      add(handler_.item);
      add(handler_.frame);
    }
    return out;
  }

 private:
  const ServerInfo &server_;
  HandlerTables handler_;
  InterfaceRecord iface_;
};

std::string label(const ServerInfo &s) { return s.className + " \"" + s.serverName + "\""; }

// An instance for an interface server to open on: one of the handler of the same name,
// made on the sample scene. Null when there is none.
void *instanceFor(Session &session, const ServerInfo &iface) {
  const ServerInfo *handler = session.module().find(handlerClassOf(iface.className), iface.serverName);
  if (!handler) return nullptr;
  // The handler is really activated here, which causes service lookups of its own. Callers that
  // count lookups must clear them after this call.
  ActiveHandler &h = session.activate(*handler);
  return h.result == ZQ_ACTIVATE_READY ? session.create(h) : nullptr;
}

// Runs body(session) in a session, turning a module the host cannot load into a skip.
template <class Body>
CheckResult inSession(const CheckContext &ctx, Body &&body) {
  // An optional lets the try cover the loading alone: a HostError thrown by the body is not
  // mistaken for a module that does not load.
  std::optional<Session> session;
  try {
    session.emplace(ctx.module);
  } catch (const HostError &e) {
    return CheckResult::skip(std::string("the host does not load the module: ") + e.what());
  }
  return body(*session);
}

// The services one activation looked up, in order, each once.
std::vector<std::string> lookedUp(Host &host) {
  std::vector<std::string> out;
  for (const auto &n : host.services().lookups())
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

// One activation with one service missing, as the host saw it.
struct MissingCase {
  std::string server;
  std::string service;
  // -1 marks a case whose activation has not been run; missingCases overwrites it.
  std::int32_t result = -1;
  bool recordChanged = false;
  std::vector<Message> messages;
  std::vector<std::string> lookups;  // in order, during the activation
};

// Every server of the module, with each service its activation looks up taken away in
// turn. Servers that need an instance and have none are left out. nullopt: no session.
std::optional<std::vector<MissingCase>> missingCases(const CheckContext &ctx, std::string &why) {
  // Each server gets one session to learn its lookups and then a fresh one for each service, so a
  // removed service cannot affect another case. A server that looks up three services takes four
  // sessions.
  std::vector<MissingCase> cases;
  std::size_t servers = 0;
  try {
    // This session only counts the servers. A load failure here is the one that makes the checks
    // skip.
    Session first(ctx.module);
    servers = first.module().servers().size();
  } catch (const HostError &e) {
    why = std::string("the host does not load the module: ") + e.what();
    return std::nullopt;
  }
  // Servers are named by index because a ServerInfo reference belongs to its session's module, and
  // each session below has its own.
  for (std::size_t s = 0; s < servers; ++s) {
    std::vector<std::string> services;
    std::string name;
    {
      Session session(ctx.module);
      const ServerInfo &server = session.module().servers()[s];
      name = label(server);
      void *instance = isInterfaceClass(server.className) ? instanceFor(session, server) : nullptr;
      // Without an instance an interface server cannot be opened as a host would do it, so it adds
      // no cases.
      if (isInterfaceClass(server.className) && !instance) continue;
      if (!isInterfaceClass(server.className) && !isHandlerClass(server.className)) continue;
      // Making the instance activated its handler, whose lookups must not be counted as this
      // server's.
      session.host().services().clearLookups();
      Probe probe(server, instance);
      if (probe.activate(ZQ_HOST_VERSION) != ZQ_ACTIVATE_READY) continue;  // activation-ready's
      services = lookedUp(session.host());
    }
    for (const auto &service : services) {
      Session session(ctx.module);
      const ServerInfo &server = session.module().servers()[s];
      // The instance is made while every service is still there; after the removal below, its
      // handler might not activate.
      void *instance = isInterfaceClass(server.className) ? instanceFor(session, server) : nullptr;
      session.host().services().remove(service);
      session.host().services().clearLookups();
      // Cleared along with the lookups, so what the case records comes from the probed activation
      // alone.
      session.host().messages().clear();
      Probe probe(server, instance);
      // Taken after the probe has filled its records and before the server sees them, so a
      // difference can only come from the activation.
      const auto before = probe.bytes();
      MissingCase c;
      c.server = name;
      c.service = service;
      c.result = probe.activate(ZQ_HOST_VERSION);
      c.recordChanged = probe.bytes() != before;
      // Messages and lookups are copied into the case because the session ends with this round of
      // the loop.
      c.messages = session.host().messages().all();
      c.lookups = session.host().services().lookups();
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// Applies `judge` to every case: it gives "" when the case is right, else what is wrong.
CheckResult judgeMissing(const CheckContext &ctx, const std::function<std::string(const MissingCase &)> &judge) {
  std::string why;
  // Runs all the activations anew for each check that calls this; no results are kept between
  // checks.
  auto cases = missingCases(ctx, why);
  if (!cases) return CheckResult::skip(why);
  // No cases is a skip and not a pass, since nothing was judged.
  if (cases->empty()) return CheckResult::skip("no activation looks up a service");
  std::vector<std::string> wrong;
  for (const auto &c : *cases)
    if (auto w = judge(c); !w.empty()) wrong.push_back(c.server + " without \"" + c.service + "\": " + w);
  if (!wrong.empty()) return CheckResult::fail(summarize(wrong));
  return CheckResult::pass(std::to_string(cases->size()) + " activations with a service missing");
}

}  // namespace

CheckResult checkVersionRefused(const CheckContext &ctx) {
  return inSession(ctx, [](Session &session) {
    std::vector<std::string> wrong;
    int tried = 0;
    for (const auto &server : session.module().servers()) {
      if (!isHandlerClass(server.className) && !isInterfaceClass(server.className)) continue;
      for (std::int32_t version : {3, 5}) {
        ++tried;
        // No instance is given, even to an interface server: the version has to be refused before
        // the instance matters.
        Probe probe(server, nullptr);
        const auto before = probe.bytes();
        session.host().services().clearLookups();
        session.host().messages().clear();
        const std::int32_t result = probe.activate(version);
        const std::string at = label(server) + " with version " + std::to_string(version);
        // Only the first thing wrong is told for each try. The result comes first, because a
        // server that accepted the version may rightly have written and looked things up.
        if (result != ZQ_ACTIVATE_BAD_VERSION)
          wrong.push_back(at + " gave " + std::to_string(result) + ", expected 1");
        else if (probe.bytes() != before)
          wrong.push_back(at + " wrote into the record");
        else if (!session.host().services().lookups().empty())
          wrong.push_back(at + " looked up \"" + session.host().services().lookups().front() + "\"");
        else if (!session.host().messages().all().empty())
          wrong.push_back(at + " reported \"" + session.host().messages().all().front().first + "\"");
      }
    }
    // Servers of other classes are not counted, so a module with only those is skipped rather than
    // passed.
    if (!tried) return CheckResult::skip("the module has no server of a known class");
    return wrong.empty() ? CheckResult::pass() : CheckResult::fail(summarize(wrong));
  });
}

CheckResult checkActivationReady(const CheckContext &ctx) {
  return inSession(ctx, [](Session &session) {
    std::vector<std::string> wrong, skipped;
    int tried = 0;
    for (const auto &server : session.module().servers()) {
      if (isHandlerClass(server.className)) {
        ++tried;
        ActiveHandler &h = session.activate(server);
        // The evaluate function sits in a different part of the record for a displacement handler,
        // so the class decides which one to look at.
        const bool evaluates = server.className == ZQ_CLASS_DISPLACEMENT_HANDLER
                                   ? h.record.displacement.evaluate != nullptr
                                   : h.record.channel.evaluate != nullptr;
        // The result is tested first: the tables are only worth judging when the server said it
        // was ready.
        if (h.result != ZQ_ACTIVATE_READY)
          wrong.push_back(label(server) + " gave " + std::to_string(h.result));
        else if (!h.inst.create || !h.inst.destroy)
          wrong.push_back(label(server) + " installed no create or destroy");
        else if (!evaluates)
          wrong.push_back(label(server) + " installed no evaluation");
      } else if (isInterfaceClass(server.className)) {
        void *instance = instanceFor(session, server);
        if (!instance) {
          // Kept aside so that the result names it: in the pass text when other servers were
          // tried, or in the skip when none were.
          skipped.push_back(label(server));
          continue;
        }
        ++tried;
        // Zeroed and not patterned as in Probe, since this check looks only at the result.
        InterfaceRecord record{};
        const std::int32_t result = session.openInterface(server, instance, &record);
        if (result != ZQ_ACTIVATE_READY) wrong.push_back(label(server) + " gave " + std::to_string(result));
      }
    }
    // Nothing tried is a skip. Otherwise one wrong server fails the check, and the untried ones
    // are then left out of the text.
    if (!tried)
      return CheckResult::skip("no server to activate" +
                               (skipped.empty() ? "" : ": no instance for " + summarize(skipped)));
    if (!wrong.empty()) return CheckResult::fail(summarize(wrong));
    return CheckResult::pass(skipped.empty() ? "" : "not tried, no instance to open on: " + summarize(skipped));
  });
}

CheckResult checkLookupMode(const CheckContext &ctx) {
  return inSession(ctx, [](Session &session) {
    // Must come before the first activation, because the lookups are read from the trace
    // afterwards.
    session.host().trace().setOn(true);
    for (const auto &server : session.module().servers()) {
      if (isHandlerClass(server.className)) {
        ActiveHandler &h = session.activate(server);
        // Instances are created too, so lookups a module makes only at creation are also judged.
        if (h.result == ZQ_ACTIVATE_READY) session.create(h);
      } else if (isInterfaceClass(server.className)) {
        if (void *instance = instanceFor(session, server)) session.openInterface(server, instance);
      }
    }
    // Unloading comes before the trace is read, so that lookups made while the module shuts down
    // are included.
    session.unload();
    std::vector<std::string> wrong;
    std::size_t lookups = 0;
    for (const auto &e : session.host().trace().of("ServiceLookup")) {
      ++lookups;
      // The trace holds the name as argument 0 and the mode as argument 1. An entry without an
      // integer mode counts as wrong and shows "?".
      const auto *mode = e.args.size() > 1 ? std::get_if<std::int64_t>(&e.args[1]) : nullptr;
      const auto *name = e.args.empty() ? nullptr : std::get_if<std::string>(&e.args[0]);
      if (!mode || *mode != 0)
        wrong.push_back("\"" + (name ? *name : std::string("?")) + "\" with mode " +
                        (mode ? std::to_string(*mode) : "?"));
    }
    if (!lookups) return CheckResult::skip("the module looked nothing up");
    return wrong.empty() ? CheckResult::pass(counted(lookups, "lookup"))
                         : CheckResult::fail("lookups with a mode other than 0: " + summarize(wrong));
  });
}

CheckResult checkMissingResult(const CheckContext &ctx) {
  return judgeMissing(ctx, [](const MissingCase &c) -> std::string {
    if (c.result == ZQ_ACTIVATE_MISSING || c.result == ZQ_ACTIVATE_READY) return {};  // 0: an optional service
    return "gave " + std::to_string(c.result) + ", expected 2 (or 0 for a service it can do without)";
  });
}

CheckResult checkMissingRecord(const CheckContext &ctx) {
  return judgeMissing(ctx, [](const MissingCase &c) -> std::string {
    // Only a result of 2 is judged: a server that does without the service and gives 0 is expected
    // to fill its record.
    if (c.result == ZQ_ACTIVATE_MISSING && c.recordChanged) return "gave 2 but wrote into the record";
    return {};
  });
}

CheckResult checkMissingReport(const CheckContext &ctx) {
  return judgeMissing(ctx, [](const MissingCase &c) -> std::string {
    // Silence is accepted, whatever the result was; a message is judged only when there is one.
    if (c.messages.empty()) return {};
    const Message &m = c.messages.front();
    if (c.messages.size() > 1) return std::to_string(c.messages.size()) + " messages, expected at most one";
    if (m.level != MessageLevel::Error || m.first != "Can't get global" || m.second != c.service)
      return "reported \"" + m.first + "\", \"" + m.second + "\", expected the error \"Can't get global\", \"" +
             c.service + "\"";
    return {};
  });
}

CheckResult checkMissingStops(const CheckContext &ctx) {
  return judgeMissing(ctx, [](const MissingCase &c) -> std::string {
    if (c.result != ZQ_ACTIVATE_MISSING) return {};
    // The lookups are in call order with repeats kept, and the search stops at the first one for
    // the missing service. Whatever follows is wrong, even a second try for the same name: with
    // "A" missing, the lookups A, B fail with "B".
    auto at = std::find(c.lookups.begin(), c.lookups.end(), c.service);
    if (at == c.lookups.end()) return "gave 2 without looking the service up";
    if (at + 1 != c.lookups.end()) return "went on to look up \"" + *(at + 1) + "\"";
    return {};
  });
}

}  // namespace zq::validate
