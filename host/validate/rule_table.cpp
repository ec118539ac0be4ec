// The one table of rules. Ids are stable: tools and scripts select rules by them, so a
// rule is renamed never, and removed only with its check.
#include <array>

#include "checks.hpp"

namespace zq::validate {

namespace {

// The array takes its length from the list, so a new rule needs only its line here and a check
// declared in checks.hpp. The descriptions are plain text and do not follow the constants the
// checks compare with: a changed record version, for instance, has to be altered in the header, in
// the message of checkRecordVersion() and here. A description states what holds when the rule
// passes; a breach is not always a failure, as checkSystemVersion() and checkInterfaceHasHandler()
// only warn.
constexpr std::array kRules = {
    Rule{"module-loads", "the file opens as a shared library, its dependencies found", checkModuleLoads},
    Rule{"record-exported", "the module exports _mod_descrip, a 24-byte record in its data", checkRecordExported},
    Rule{"record-sync-word", "the record's sync word is 0x04121994", checkSyncWord},
    Rule{"record-version", "the record's version is 3", checkRecordVersion},
    Rule{"record-system-version", "the record's system version is 0x00000300", checkSystemVersion},
    Rule{"server-table-end", "the server table ends with an all-zero entry inside the module", checkTableEnd},
    Rule{"server-entries-complete", "every server names its class and itself and has an activation in the module",
         checkEntriesComplete},
    Rule{"server-class-known", "every server's class is one the host knows", checkClassNames},
    Rule{"server-no-duplicates", "no class and server name pair is listed twice", checkNoDuplicates},
    Rule{"interface-has-handler", "every interface server has a handler of the same name to open on",
         checkInterfaceHasHandler},
    Rule{"exports-only-record", "_mod_descrip is the only symbol the module exports", checkOnlyRecordExported},
    Rule{"no-load-time-work", "opening the library runs no code of the module; all work starts in startup",
         checkNoLoadTimeWork},
    Rule{"startup-and-shutdown", "startup gives non-null and shutdown returns, on a second load as on the first",
         checkStartupShutdown},
    Rule{"activation-version", "activations with versions 3 and 5 give 1, look nothing up, write and report nothing",
         checkVersionRefused},
    Rule{"activation-ready", "with version 4 and every service each server gives 0 and installs its callbacks",
         checkActivationReady},
    Rule{"lookup-mode-zero", "every service lookup passes 0 as its second argument", checkLookupMode},
    Rule{"activation-missing-result",
         "with each service it looks up missing in turn, an activation gives 2 (or 0 without an optional one)",
         checkMissingResult},
    Rule{"activation-missing-record", "an activation that gives 2 for a missing service leaves the record as it was",
         checkMissingRecord},
    Rule{"activation-missing-report",
         "a missing service is reported at most once, as \"Can't get global\" and its name", checkMissingReport},
    Rule{"activation-missing-stops", "an activation that gives 2 looks nothing up after the missing service",
         checkMissingStops},
    Rule{"instance-create", "each handler makes an instance on the sample scene fitting its class", checkCreate},
    Rule{"create-without-item", "create for a null item gives null or an instance that destroys cleanly",
         checkCreateWithoutItem},
    Rule{"instance-describe", "describe gives a terminated, printable, non-empty text", checkDescribe},
    Rule{"instance-copy", "copy gives no error and the copy saves the same data as its source", checkCopy},
    Rule{"save-balanced", "save closes every sub-block it opens", checkSaveBalanced},
    Rule{"save-load-round-trip", "an instance loaded from saved data saves the same data again", checkRoundTrip},
    Rule{"load-stays-in-data", "loading its own saved data reads nothing past its end", checkLoadOwnData},
    Rule{"lifecycle-orders", "create, copy, save, load, open the panel and destroy in several orders",
         checkLifecycleOrders},
    Rule{"evaluate-sample", "one evaluation on the sample scene gives finite outputs inside the image", checkEvaluate},
    Rule{"load-truncated", "every truncation of saved data loads without a crash, hang, leak or misuse",
         checkLoadTruncated},
    Rule{"load-random", "seeded random and damaged saved data loads without a crash, hang, leak or misuse",
         checkLoadRandom},
    Rule{"objects-released", "no host object, toolkit block or window, or wave is live after destroy and unload",
         checkObjectsReleased},
    Rule{"no-host-misuse", "the host, the toolkit and the audio library see no misuse over a full cycle",
         checkNoMisuse},
    Rule{"no-callback-after-destroy", "no host callback reaches user data the module freed",
         checkNoCallbackAfterDestroy},
};

}  // namespace

// The span refers to the table itself, which lives as long as the program, so pointers to single
// rules stay valid after the span is gone. Reports depend on this kind of lifetime, since they
// reach a rule's id and description through a pointer.
std::span<const Rule> rules() { return kRules; }

// These words are output as well as labels: the JSON report uses them both as outcome values and
// as the keys of its counts, so changing one changes what readers of the report have to look for.
// The text table pads them to five columns, and a longer word would push its line out of step.
// Each view refers to a string literal and never dangles.
std::string_view toString(Outcome outcome) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when an outcome is added.
  switch (outcome) {
    case Outcome::Pass: return "pass";
    case Outcome::Fail: return "fail";
    case Outcome::Skip: return "skip";
    case Outcome::Warn: return "warn";
    case Outcome::Crash: return "crash";
  }
  // Reached only by a value outside the named outcomes, for which the function still has to return
  // something printable.
  return "?";
}

}  // namespace zq::validate
