// zqhost validate: the conformance rules on any ZQ module.
#include <cstdio>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "zqvalidate/runner.hpp"

namespace zq::cli {

void addValidate(CLI::App &app, ValidateOptions &o) {
  auto *sub = app.add_subcommand("validate",
                                 "Check ZQ plug-in modules against the host's rules, each check in a child process");
  sub->add_option("modules", o.modules, "module files (.so)");
  sub->add_option("--include", o.include, "run only the rules whose id matches this pattern");
  sub->add_option("--exclude", o.exclude, "leave out the rules whose id matches this pattern");
  sub->add_flag("--json", o.json, "print the results as JSON");
  sub->add_flag("--in-process", o.inProcess, "run every check in this process, for a debugger (a crash ends the run)");
  sub->add_flag("--list", o.list, "list the rules and stop");
  sub->add_option("--seed", o.seed, "seed of the random saved data")->capture_default_str();
  sub->add_option("--time-limit", o.timeLimit, "seconds a check may take in its child process")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 3600.0));
}

namespace {

// The rule table, one rule a line: its id, padded to the longest, and its description.
void printRules(const std::vector<const validate::Rule *> &rules) {
  std::size_t width = 0;
  for (const auto *r : rules) width = std::max(width, r->id.size());
  for (const auto *r : rules)
    std::printf("%-*s  %s\n", static_cast<int>(width), std::string(r->id).c_str(), std::string(r->description).c_str());
}

// Why a name given as a module is refused before any check runs, or null for a regular
// file. Every check reads or loads the file: a file that is not there is said once (not as
// a failed load and every rule skipped), a FIFO would hold each check until its time
// limit, and an empty name has no file at all.
const char *moduleFileFault(const std::string &m) {
  std::error_code ec;
  const auto type = std::filesystem::status(m, ec).type();
  return m.empty()                                       ? "expected the path of a module, found an empty name"
         : type == std::filesystem::file_type::not_found ? "no such file"
         : type == std::filesystem::file_type::directory ? "a folder, not a module file"
         : type != std::filesystem::file_type::regular   ? "not a regular file, so not a module"
                                                         : nullptr;
}

validate::RunOptions runOptions(const ValidateOptions &o) {
  validate::RunOptions options;
  options.inProcess = o.inProcess;
  options.seed = o.seed;
  options.timeLimit = std::chrono::milliseconds(static_cast<long long>(o.timeLimit * 1000.0));
  return options;
}

}  // namespace

int validate(const ValidateOptions &o) {
  std::vector<const validate::Rule *> selected;
  try {
    selected = validate::selectRules(o.include, o.exclude);
  } catch (const std::regex_error &e) {
    std::fprintf(stderr, "zqhost validate: bad pattern: %s\n", e.what());
    return 2;
  }
  if (o.list) {
    printRules(selected);
    return 0;
  }
  if (o.modules.empty()) {
    std::fprintf(stderr, "zqhost validate: no module given (see --help)\n");
    return 2;
  }
  if (selected.empty()) {
    std::fprintf(stderr, "zqhost validate: no rule matches --include \"%s\" and --exclude \"%s\"\n", o.include.c_str(),
                 o.exclude.c_str());
    return 2;
  }
  const validate::RunOptions options = runOptions(o);
  std::vector<validate::ModuleReport> reports;
  bool refused = false;
  for (const auto &m : o.modules) {
    if (const char *fault = moduleFileFault(m)) {
      std::fprintf(stderr, "zqhost validate: %s: %s\n", m.empty() ? "\"\"" : m.c_str(), fault);
      refused = true;
      continue;
    }
    reports.push_back(validate::validateModule(m, selected, options));
  }
  if (reports.empty()) return 1;  // every module named was refused, each with its message
  if (o.json)
    std::printf("%s\n", validate::toJson(reports, options).dump(2).c_str());
  else
    std::fputs(validate::tableText(reports, options).c_str(), stdout);
  return refused || validate::failed(reports) ? 1 : 0;
}

}  // namespace zq::cli
