// The library as a file and its record: what a host reads before it calls anything.
#include <algorithm>
#include <cstdio>
#include <set>

#include "checks.hpp"
#include "elf_file.hpp"
#include "raw_module.hpp"
#include "session.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/platform.hpp"

namespace zq::validate {

namespace {

// Always eight upper-case digits, so 0x300 prints as 0x00000300 and lines up with the expected
// values written out in the messages. The text takes 11 bytes with its terminator, within the 16
// of buf.
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Runs `body` with the module's record, or gives the skip that says why there is none.
template <class Body>
CheckResult withRecord(const CheckContext &ctx, Body &&body) {
  // The library stays open just as long as this local lives. The record handed to body points into
  // the mapped module, so a result has to carry copied text, not pointers into the record.
  RawModule raw(ctx.module);
  if (!raw.opened()) return CheckResult::skip("the module does not load: " + raw.error());
  const ModuleRecord *record = raw.record();
  if (!record) return CheckResult::skip("the module exports no _mod_descrip");
  return body(raw, *record);
}

// Runs `body` with the entries of a server table that ends; skips otherwise.
template <class Body>
CheckResult withTable(const CheckContext &ctx, Body &&body) {
  // An unreadable table is a skip here because checkTableEnd already reports it as a failure; one
  // damaged table then gives one failure instead of one for each rule that walks the entries. The
  // entries are pointers into the module and hold only while raw is open.
  return withRecord(ctx, [&](RawModule &raw, const ModuleRecord &) {
    const auto table = raw.serverTable();
    if (!table.ended) return CheckResult::skip("the server table cannot be read: " + table.problem);
    return body(raw, table.entries);
  });
}

// Takes a zero-based index and prints it from one. The names are added only after both prove to be
// readable text, so a damaged entry is still named by its position: index 0 gives "entry 1",
// followed by its class and server name if they can be read.
std::string entryName(std::size_t i, const ServerEntry &e, const RawModule &raw) {
  std::string s = "entry " + std::to_string(i + 1);
  if (raw.holdsText(e.className) && raw.holdsText(e.serverName))
    s += " (" + std::string(e.className) + " \"" + e.serverName + "\")";
  return s;
}

}  // namespace

CheckResult checkModuleLoads(const CheckContext &ctx) {
  RawModule raw(ctx.module);
  // A library that does not open fails here and is a skip in the other checks that open it, so the
  // cause shows up once as a failure.
  if (!raw.opened()) return CheckResult::fail(raw.error());
  return CheckResult::pass();
}

CheckResult checkRecordExported(const CheckContext &ctx) {
  RawModule raw(ctx.module);
  if (!raw.opened()) return CheckResult::skip("the module does not load: " + raw.error());
  // record() gives null both when the symbol is absent and when its bytes do not fit inside a
  // loaded segment, so the message has to cover both cases.
  if (!raw.record()) return CheckResult::fail("no _mod_descrip of 24 bytes in the module's data");
  return CheckResult::pass();
}

CheckResult checkSyncWord(const CheckContext &ctx) {
  return withRecord(ctx, [](RawModule &, const ModuleRecord &r) {
    if (r.syncWord != ZQ_MODULE_SYNC_WORD)
      return CheckResult::fail("sync word " + hex(r.syncWord) + ", expected 0x04121994");
    return CheckResult::pass();
  });
}

CheckResult checkRecordVersion(const CheckContext &ctx) {
  return withRecord(ctx, [](RawModule &, const ModuleRecord &r) {
    if (r.recordVersion != ZQ_MODULE_RECORD_VERSION)
      return CheckResult::fail("record version " + std::to_string(r.recordVersion) + ", expected 3");
    return CheckResult::pass();
  });
}

CheckResult checkSystemVersion(const CheckContext &ctx) {
  return withRecord(ctx, [](RawModule &, const ModuleRecord &r) {
    // Only a warning, unlike the sync word and the record version. checkStartupShutdown follows
    // the same line: it skips on a wrong sync word or record version but does not look at the
    // system version.
    if (r.systemVersion != ZQ_MODULE_SYSTEM_VERSION)
      return CheckResult::warn("system version " + hex(r.systemVersion) + ", hosts expect 0x00000300");
    return CheckResult::pass();
  });
}

CheckResult checkTableEnd(const CheckContext &ctx) {
  return withRecord(ctx, [](RawModule &raw, const ModuleRecord &) {
    const auto table = raw.serverTable();
    if (!table.ended) return CheckResult::fail(table.problem);
    // A table whose very first entry is all zero ends properly, so it is no failure, but it offers
    // nothing to the checks that walk the entries.
    if (table.entries.empty()) return CheckResult::warn("the table holds no server");
    return CheckResult::pass(std::to_string(table.entries.size()) + " servers");
  });
}

CheckResult checkEntriesComplete(const CheckContext &ctx) {
  return withTable(ctx, [](RawModule &raw, const std::vector<const ServerEntry *> &entries) {
    std::vector<std::string> bad;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ServerEntry &e = *entries[i];
      const std::string at = "entry " + std::to_string(i + 1);
      // The order of these tests matters: each entry gives at most one problem, the first one
      // found, and entryName() is used only in the last branch, where both names are known to be
      // readable. A null activation lands in that last branch too. The tagInfo field is not
      // examined.
      if (!raw.holdsText(e.className))
        bad.push_back(at + ": the class name is not a text in the module");
      else if (!raw.holdsText(e.serverName))
        bad.push_back(at + ": the server name is not a text in the module");
      else if (!raw.holdsCode(reinterpret_cast<const void *>(e.activate)))
        bad.push_back(entryName(i, e, raw) + ": the activation is not code of the module");
    }
    return bad.empty() ? CheckResult::pass() : CheckResult::fail(summarize(bad));
  });
}

CheckResult checkClassNames(const CheckContext &ctx) {
  return withTable(ctx, [](RawModule &raw, const std::vector<const ServerEntry *> &entries) {
    std::vector<std::string> unknown;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!raw.holdsText(entries[i]->className)) continue;  // server-entries-complete's
      const std::string c = entries[i]->className;
      if (!isHandlerClass(c) && !isInterfaceClass(c))
        unknown.push_back("entry " + std::to_string(i + 1) + ": class \"" + c + "\"");
    }
    return unknown.empty() ? CheckResult::pass() : CheckResult::fail("unknown to the host: " + summarize(unknown));
  });
}

CheckResult checkNoDuplicates(const CheckContext &ctx) {
  return withTable(ctx, [](RawModule &raw, const std::vector<const ServerEntry *> &entries) {
    // Holds copies of the names, so pairs are compared by their text and not by their addresses in
    // the module. The same server name under two classes is no duplicate. A pair listed three
    // times is added to the result twice, once for each repeat.
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::string> twice;
    for (const ServerEntry *e : entries) {
      if (!raw.holdsText(e->className) || !raw.holdsText(e->serverName)) continue;
      if (!seen.insert({e->className, e->serverName}).second)
        twice.push_back(std::string(e->className) + " \"" + e->serverName + "\"");
    }
    return twice.empty() ? CheckResult::pass() : CheckResult::fail("listed twice: " + summarize(twice));
  });
}

CheckResult checkInterfaceHasHandler(const CheckContext &ctx) {
  return withTable(ctx, [](RawModule &raw, const std::vector<const ServerEntry *> &entries) {
    std::set<std::pair<std::string, std::string>> servers;
    // All pairs are gathered before any is judged, so an interface may stand before its handler in
    // the table. Entries with unreadable names are left out.
    for (const ServerEntry *e : entries)
      if (raw.holdsText(e->className) && raw.holdsText(e->serverName)) servers.insert({e->className, e->serverName});
    std::vector<std::string> alone;
    // Tells a module without interface servers, which is skipped, from one whose interfaces all
    // have their handlers, which passes. The list of lone interfaces is empty in both cases.
    bool any = false;
    for (const auto &[cls, name] : servers) {
      if (!isInterfaceClass(cls)) continue;
      any = true;
      if (!servers.contains({handlerClassOf(cls), name})) alone.push_back(cls + " \"" + name + "\"");
    }
    if (!any) return CheckResult::skip("the module has no interface server");
    if (!alone.empty()) return CheckResult::warn("no handler of the same name to open a panel on: " + summarize(alone));
    return CheckResult::pass();
  });
}

CheckResult checkOnlyRecordExported(const CheckContext &ctx) {
  std::string why;
  auto facts = readElf(ctx.module, why);
  if (!facts) return CheckResult::skip("the file cannot be read as ELF: " + why);
  std::vector<std::string> extra;
  for (const auto &name : facts->exported)
    if (name != "_mod_descrip") extra.push_back(name);
  // Sorted so that the message does not depend on the order in which the reader lists the symbols;
  // at most a few of them are meant to be shown, while the count gives the full number.
  std::sort(extra.begin(), extra.end());
  if (!extra.empty())
    return CheckResult::fail(std::to_string(extra.size()) + " symbols besides _mod_descrip: " + summarize(extra, 5));
  // Reached only when nothing else is exported. With extra symbols the check has already failed,
  // whether or not the record is among them.
  if (std::find(facts->exported.begin(), facts->exported.end(), "_mod_descrip") == facts->exported.end())
    return CheckResult::skip("the module exports no _mod_descrip");
  return CheckResult::pass();
}

CheckResult checkNoLoadTimeWork(const CheckContext &ctx) {
  std::string why;
  auto facts = readElf(ctx.module, why);
  if (!facts) return CheckResult::skip("the file cannot be read as ELF: " + why);
  // The file is judged first, without opening it, so a module with listed constructors fails
  // before any of its code can run in this process.
  if (!facts->constructors.empty())
    return CheckResult::fail("runs code when the library is opened: " + summarize(facts->constructors));
  // What a load-time constructor could do that the file does not show (a constructor
  // the reader could not tell from the compiler's): the toolkit and the audio library
  // see nothing before startup.
  freshPlatform();
  // Has to stand between freshPlatform() and the reading of the counters: dlopen runs the
  // library's constructors, and the counters are then read for traces of them. The library stays
  // open until the function returns, so work done on closing is not counted.
  RawModule raw(ctx.module);
  if (!raw.opened()) return CheckResult::skip("the module does not load: " + raw.error());
  std::vector<std::string> seen;
  const ToolkitAccounting &toolkit = toolkitAccounting();
  if (toolkit.allocCalls()) seen.push_back(std::to_string(toolkit.allocCalls()) + " StdAlloc calls");
  if (toolkit.widgetAllocCalls()) seen.push_back("toolkit widgets made");
  if (toolkit.registeredImages()) seen.push_back("toolkit images registered");
  if (audioAccounting().startUps()) seen.push_back("AudioStartUp called");
  if (!seen.empty()) return CheckResult::fail("before startup: " + summarize(seen));
  return CheckResult::pass();
}

CheckResult checkStartupShutdown(const CheckContext &ctx) {
  {
    // A record the loader refuses is the record rules' to report.
    RawModule raw(ctx.module);
    // This block closes raw before the first Session is made. Were it still open, dlopen would
    // hand the loader the same mapped library, with its static data as this opening left it. A
    // module that does not open also ends in this skip, since record() is then null.
    const ModuleRecord *r = raw.record();
    if (!r || r->syncWord != ZQ_MODULE_SYNC_WORD || r->recordVersion != ZQ_MODULE_RECORD_VERSION ||
        !raw.serverTable().ended)
      return CheckResult::skip("the host's loader refuses the record");
    // Plain null tests are enough to foresee a refusal by the loader; whether the addresses lie in
    // the module is left to checkEntriesComplete.
    for (const ServerEntry *e : raw.serverTable().entries)
      if (!e->className || !e->serverName || !e->activate)
        return CheckResult::skip("the host's loader refuses an incomplete server entry");
  }
  // The second round loads the module again after a full unload, so state that the first round
  // left behind and that upsets a new startup shows up. A failure there is marked "loaded a second
  // time: ".
  for (int round = 1; round <= 2; ++round) {
    try {
      Session session(ctx.module);  // startup runs in the loader; a null result refuses
      session.unload();             // shutdown
    } catch (const HostError &e) {
      return CheckResult::fail((round == 1 ? "" : "loaded a second time: ") + std::string(e.what()));
    }
  }
  return CheckResult::pass();
}

}  // namespace zq::validate
