// Instances on the sample scene: create, describe, copy, save, load and destroy, alone
// and in several orders, and one evaluation of each.
#include <cmath>
#include <cstring>

#include "checks.hpp"
#include "session.hpp"
#include "zqhost/counted.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/image.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/stream.hpp"

namespace zq::validate {

namespace {

// A description as a host shows it: a terminated text of printable characters. Reads at
// most `limit` bytes of it.
std::string describeProblem(const char *text, std::size_t limit = 1024) {
  // The null test comes first because the loop reads through the pointer at once. An empty result
  // means no problem was found, and any other text continues the caller's sentence "the
  // description ...".
  if (!text) return "gave null";
  for (std::size_t i = 0; i < limit; ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and so fall
    // below 0x20; UTF-8 text would then count as control characters. "ab\n" gives character 10 at
    // byte 2.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) return {};
    if (c < 0x20 || c == 0x7f)
      return "holds the control character " + std::to_string(c) + " at byte " + std::to_string(i);
  }
  // Reached when none of the first `limit` bytes is a terminator. With 1024, a text of 1023
  // characters still passes, since its terminator is the last byte read.
  return "is not terminated within " + std::to_string(limit) + " bytes";
}

// Looks at all four planes, alpha included, and stops at the first NaN or infinity. An image
// without pixels counts as finite.
bool allFinite(const Image &image) {
  for (const auto *plane : {&image.red, &image.green, &image.blue, &image.alpha})
    for (float v : *plane)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// Opens its own session and walks the handlers itself, so that refusals can be gathered over the
// whole module and reported together as a warning.
CheckResult checkCreate(const CheckContext &ctx) {
  // Optional so that the session can be built inside the try and still be alive after it.
  std::optional<Session> session;
  try {
    session.emplace(ctx.module);
  } catch (const HostError &e) {
    return CheckResult::skip(std::string("the host does not load the module: ") + e.what());
  }
  std::vector<std::string> refused;
  int tried = 0;
  for (const ServerInfo *server : session->handlers()) {
    ActiveHandler &h = session->activate(*server);
    // A handler that does not activate is neither tried nor refused here; if that holds for every
    // handler, the check is skipped.
    if (h.result != ZQ_ACTIVATE_READY) continue;
    ++tried;
    if (!session->create(h))
      refused.push_back(server->className + " \"" + server->serverName + "\"" +
                        (session->lastError().empty() ? " without an error text" : ": " + session->lastError()));
  }
  if (!tried) return CheckResult::skip("no handler server activates");
  // One refusal is enough for the warning. With three handlers, of which one does not activate and
  // one refuses, `tried` is 2 and `refused` holds one line.
  if (!refused.empty()) return CheckResult::warn("refused the sample scene: " + summarize(refused));
  return CheckResult::pass(std::to_string(tried) + (tried == 1 ? " handler" : " handlers"));
}

// The outcome of create is not judged: null and an instance both pass. What can go wrong is the
// call itself, or the destroy after it, dying or throwing.
CheckResult checkCreateWithoutItem(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *) {
    if (h.server->className == ZQ_CLASS_IMAGE_FILTER_HANDLER) return CheckResult::pass();
    // A host may ask for an instance of an item that is gone: null, or an instance the
    // host can destroy again.
    if (void *instance = session.create(h, nullptr)) session.destroy(h, instance);
    return CheckResult::pass();
  });
}

CheckResult checkDescribe(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *instance) {
    if (!h.inst.describe) return CheckResult::warn("installed no describe");
    // The rule judges what describe gives, null included: for this call the strict host
    // lets a null description through to it.
    Host &host = session.host();
    // The policy is kept and put back straight after the one call, ahead of the returns below, so
    // later calls in this session meet the strict host again.
    const MisbehaviourPolicy strict = host.misbehaviourPolicy();
    host.setMisbehaviourPolicy(MisbehaviourPolicy::Ignore);
    const char *text = session.call(h, instance).describe();
    host.setMisbehaviourPolicy(strict);
    if (auto problem = describeProblem(text); !problem.empty()) return CheckResult::fail("the description " + problem);
    // The first character can be read here because describeProblem has already turned away null
    // and unterminated text.
    if (!*text) return CheckResult::warn("the description is empty");
    return CheckResult::pass();
  });
}

// Instances are opaque pointers to the host, so two of them are compared by the data they save.
CheckResult checkCopy(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *source) {
    if (!h.inst.copy) return CheckResult::warn("installed no copy");
    void *target = session.create(h);
    if (!target) return CheckResult::fail("refused a second instance");
    // copyFrom gives null on success and an error text otherwise.
    if (const char *error = session.call(h, target).copyFrom(session.call(h, source)))
      return CheckResult::fail(std::string("copy gave the error ") + error);
    if (session.save(h, target) != session.save(h, source))
      return CheckResult::fail("the copy saves other data than its source");
    return CheckResult::pass();
  });
}

CheckResult checkSaveBalanced(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *instance) {
    if (!h.inst.save) return CheckResult::warn("installed no save");
    // Saves through a writer of its own, because the number of blocks still open has to be read
    // from it afterwards. A save that opens three blocks and closes two leaves 1.
    StreamWriter writer;
    if (const char *error = session.call(h, instance).save(writer.record()))
      return CheckResult::fail(std::string("save gave the error ") + error);
    if (writer.openBlocks())
      return CheckResult::fail("left " + std::to_string(writer.openBlocks()) + " sub-blocks open");
    return CheckResult::pass();
  });
}

CheckResult checkRoundTrip(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *instance) {
    if (!h.inst.save || !h.inst.load) return CheckResult::warn("installed no save or load");
    const SavedItems saved = session.save(h, instance);
    void *other = session.create(h);
    if (!other) return CheckResult::fail("refused a second instance");
    // The count of empty reads that load gives is ignored here; checkLoadOwnData judges it.
    session.load(h, other, saved);
    if (session.save(h, other) != saved) return CheckResult::fail("an instance loaded from the data saves other data");
    return CheckResult::pass();
  });
}

CheckResult checkLoadOwnData(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *instance) {
    if (!h.inst.save || !h.inst.load) return CheckResult::warn("installed no save or load");
    const SavedItems saved = session.save(h, instance);
    void *other = session.create(h);
    if (!other) return CheckResult::fail("refused a second instance");
    // load gives the number of reads that found nothing, so zero is the pass. What the loaded
    // instance then holds is left to checkRoundTrip.
    if (const int empty = session.load(h, other, saved))
      return CheckResult::fail("loading its own saved data read past it " + std::to_string(empty) +
                               " times (reads that found nothing)");
    return CheckResult::pass();
  });
}

CheckResult checkLifecycleOrders(const CheckContext &ctx) {
  // `first` stays alive through all the steps, while the other instances come and go around it.
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *first) {
    // Destroyed in creation order, in reverse, and from the middle.
    for (int order = 0; order < 3; ++order) {
      // Each round makes three new instances and destroys all three, so no pointer is carried into
      // the next round.
      void *a = session.create(h), *b = session.create(h), *c = session.create(h);
      if (!a || !b || !c) return CheckResult::fail("refused a further instance");
      // The row is the destruction order: round 2 takes b, then a, then c.
      void *sequence[3][3] = {{a, b, c}, {c, b, a}, {b, a, c}};
      for (void *i : sequence[order]) session.destroy(h, i);
    }
    // A copy outlives its source and still saves, describes and copies.
    void *source = session.create(h), *copy = session.create(h);
    if (!source || !copy) return CheckResult::fail("refused a further instance");
    session.call(h, copy).copyFrom(session.call(h, source));
    // Taken while the source still lives, to compare with after its destruction; a copy that leans
    // on its source's memory may show up as a difference or a crash.
    const SavedItems before = session.save(h, copy);
    session.destroy(h, source);
    if (session.save(h, copy) != before)
      return CheckResult::fail("a copy saves other data once its source is destroyed");
    // The text is not looked at; the call only has to come through with the source gone.
    session.call(h, copy).describe();
    session.call(h, first).copyFrom(session.call(h, copy));
    // Saved data outlives the instance that saved it: it loads as it did while that
    // instance lived (whether loading gives back what was saved is save-load-round-trip's).
    const SavedItems saved = session.save(h, copy);
    void *reference = session.create(h);
    if (!reference) return CheckResult::fail("refused a further instance");
    session.load(h, reference, saved);
    const SavedItems whileLive = session.save(h, reference);
    // Both the reference and the instance that saved are destroyed before the next load, so that
    // load has nothing but the saved data to work from.
    session.destroy(h, reference);
    session.destroy(h, copy);
    void *loaded = session.create(h);
    if (!loaded) return CheckResult::fail("refused a further instance");
    session.load(h, loaded, saved);
    if (session.save(h, loaded) != whileLive)
      return CheckResult::fail("data saved by a destroyed instance loads differently");
    session.destroy(h, loaded);
    // Its panel open while the instance goes.
    void *paneled = session.create(h);
    if (!paneled) return CheckResult::fail("refused a further instance");
    // Opens the panels whose server name and handler class both match; a handler without a panel
    // is simply destroyed.
    for (const ServerInfo *iface : session.interfaces())
      if (iface->serverName == h.server->serverName && handlerClassOf(iface->className) == h.server->className)
        session.openInterface(*iface, paneled);
    session.destroy(h, paneled);
    return CheckResult::pass();
  });
}

// Picks the evaluation by handler class; a class with no branch here passes without being
// evaluated.
CheckResult checkEvaluate(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *instance) {
    const std::string &cls = h.server->className;
    if (cls == ZQ_CLASS_DISPLACEMENT_HANDLER) {
      const HandlerInstance handler = session.call(h, instance);
      // The time is set once, before the first point is displaced.
      handler.newTime(3, 0.1);
      const ZqItemID item = session.sampleItem(cls);
      auto &meshes = session.host().set<MeshServices>();
      const auto &points = meshes.points(item);
      for (std::size_t i = 0; i < points.size(); ++i) {
        PointAccess pa{};
        // Each point starts with its current position equal to its rest position. The handler
        // writes to this local copy, so one point's displacement does not carry over into the
        // next.
        for (int k = 0; k < 3; ++k) pa.restPos[k] = pa.pos[k] = points[i][k];
        pa.point = MeshServices::pointId(i);
        pa.mesh = meshes.accessor(item);
        handler.displace(&pa);
        for (double v : pa.pos)
          if (!std::isfinite(v))
            return CheckResult::fail("point " + std::to_string(i) + " moved to a non-finite position");
      }
    } else if (cls == ZQ_CLASS_CHANNEL_HANDLER) {
      const double v = runChannel(session.call(h, instance), session.sampleChannel(), 3, 0.1, 0.5);
      if (!std::isfinite(v)) return CheckResult::fail("the channel became " + std::to_string(v));
    } else if (cls == ZQ_CLASS_ITEM_MOTION_HANDLER) {
      const MotionResult r = runMotion(session.call(h, instance), session.sampleItem(cls), 3, 0.1);
      for (double v : r.position)
        if (!std::isfinite(v)) return CheckResult::fail("the item moved to a non-finite position");
    } else if (cls == ZQ_CLASS_IMAGE_FILTER_HANDLER) {
      // The input is finite throughout, so a non-finite value in the result comes from the filter.
      // Writes outside the image are judged before the pixels.
      const FilterResult r = runFilter(session.call(h, instance), Image(8, 6, 0.25f, 0.5f, 0.75f, 1.0f), 3);
      if (r.badWrites) return CheckResult::fail(counted(r.badWrites, "write") + " outside the image");
      if (!allFinite(r.image)) return CheckResult::fail("the filtered image holds non-finite values");
    }
    return CheckResult::pass();
  });
}

}  // namespace zq::validate
