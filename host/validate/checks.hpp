// The checks behind the rules, by area. Each looks at one module file and gives one
// outcome; rule_table.cpp names them.
#pragma once

#include "zqvalidate/rules.hpp"

namespace zq::validate {

// The library and its record (record_checks.cpp).
CheckResult checkModuleLoads(const CheckContext &);
CheckResult checkRecordExported(const CheckContext &);
CheckResult checkSyncWord(const CheckContext &);
CheckResult checkRecordVersion(const CheckContext &);
CheckResult checkSystemVersion(const CheckContext &);
CheckResult checkTableEnd(const CheckContext &);
CheckResult checkEntriesComplete(const CheckContext &);
CheckResult checkClassNames(const CheckContext &);
CheckResult checkNoDuplicates(const CheckContext &);
CheckResult checkInterfaceHasHandler(const CheckContext &);
CheckResult checkOnlyRecordExported(const CheckContext &);
CheckResult checkNoLoadTimeWork(const CheckContext &);
CheckResult checkStartupShutdown(const CheckContext &);

// Activations (activation_checks.cpp).
CheckResult checkVersionRefused(const CheckContext &);
CheckResult checkActivationReady(const CheckContext &);
CheckResult checkLookupMode(const CheckContext &);
CheckResult checkMissingResult(const CheckContext &);
CheckResult checkMissingRecord(const CheckContext &);
CheckResult checkMissingReport(const CheckContext &);
CheckResult checkMissingStops(const CheckContext &);

// Instances on the sample scene (instance_checks.cpp).
CheckResult checkCreate(const CheckContext &);
CheckResult checkCreateWithoutItem(const CheckContext &);
CheckResult checkDescribe(const CheckContext &);
CheckResult checkCopy(const CheckContext &);
CheckResult checkSaveBalanced(const CheckContext &);
CheckResult checkRoundTrip(const CheckContext &);
CheckResult checkLoadOwnData(const CheckContext &);
CheckResult checkLifecycleOrders(const CheckContext &);
CheckResult checkEvaluate(const CheckContext &);

// Damaged saved data (load_checks.cpp).
CheckResult checkLoadTruncated(const CheckContext &);
CheckResult checkLoadRandom(const CheckContext &);

// What is left after destroy and unload (cleanup_checks.cpp).
CheckResult checkObjectsReleased(const CheckContext &);
CheckResult checkNoMisuse(const CheckContext &);
CheckResult checkNoCallbackAfterDestroy(const CheckContext &);

}  // namespace zq::validate
