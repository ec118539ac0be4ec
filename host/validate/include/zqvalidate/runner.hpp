// Running the rules on modules: each check in a child process with a time limit (a
// crash or a time-out is the check's outcome, and the run goes on), or all in this
// process for a debugger; the results as a table or as JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zqvalidate/rules.hpp"

namespace zq::validate {

struct RunOptions {
  std::chrono::milliseconds timeLimit{30000};  // per check, in a child process
  bool inProcess = false;                      // no child processes, no time limit
  std::uint64_t seed = 1;
};

struct RuleResult {
  const Rule *rule = nullptr;
  CheckResult result;
  double seconds = 0;
};

struct ModuleReport {
  std::filesystem::path module;
  std::vector<RuleResult> results;
};

// The rules whose id matches `include` (every rule when empty) and not `exclude` (none
// when empty), as ECMAScript patterns searched in the id. Throws std::regex_error for a
// pattern that does not compile.
std::vector<const Rule *> selectRules(const std::string &include, const std::string &exclude);

// One check, as the options say. A check that throws fails with what it threw.
CheckResult runCheck(const Rule &rule, const CheckContext &context, const RunOptions &options);

// Every selected rule on one module, in table order; `each` hears every result as it
// comes.
ModuleReport validateModule(const std::filesystem::path &module, const std::vector<const Rule *> &selected,
                            const RunOptions &options, const std::function<void(const RuleResult &)> &each = {});

// True when any result is a fail or a crash.
bool failed(const std::vector<ModuleReport> &reports);

// The results as a table, one line per rule, and a closing count per outcome.
std::string tableText(const std::vector<ModuleReport> &reports, const RunOptions &options);
// {"seed": n, "timeLimitSeconds": s, "inProcess": b, "modules": [{"module": path,
//  "results": [{"rule": id, "description": text, "outcome": "pass", "detail": text,
//  "seconds": s}, ...], "counts": {"pass": n, ...}}], "counts": {...}}
nlohmann::json toJson(const std::vector<ModuleReport> &reports, const RunOptions &options);

}  // namespace zq::validate
