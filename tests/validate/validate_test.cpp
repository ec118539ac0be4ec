// zqhost validate as a plug-in author runs it: the three modules pass every rule, each
// broken fixture is caught by exactly the rule written for it, one check's crash or hang
// leaves the others run, and the listing, selection, seed and JSON output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "elf_file.hpp"
#include "module_fixture.hpp"

namespace {

// zqhost's standard output alone: the report, or the listing.
zq::test::CommandResult zqhost(const std::string &args) {
  // The arguments are appended as they stand, so a caller quotes its own paths and patterns, as
  // fixture() does.
  return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args, zq::test::Streams::StandardOutput);
}

// The quotes keep a build folder with a blank in its name one argument. Callers add the blanks
// between several fixtures themselves.
std::string fixture(const std::string &name) {
  return "'" + std::string(ZQ_VALIDATE_FIXTURE_DIR) + "/" + name + ".so'";
}

// rule id -> outcome, of the one module validated.
std::map<std::string, std::string> outcomes(const nlohmann::json &report, std::size_t module = 0) {
  // Keyed by rule id, so a rule reported twice would count once here. The tests compare this map's
  // size with the listing to notice a rule that has no result.
  std::map<std::string, std::string> out;
  for (const auto &r : report.at("modules").at(module).at("results"))
    out[r.at("rule").get<std::string>()] = r.at("outcome").get<std::string>();
  return out;
}

// The rules that found something: every outcome but pass and skip.
std::set<std::string> flagged(const std::map<std::string, std::string> &outcomes) {
  // A warning counts as a finding, so a fixture meant for one rule also fails its test when a
  // second rule merely warns.
  std::set<std::string> out;
  for (const auto &[rule, outcome] : outcomes)
    if (outcome != "pass" && outcome != "skip") out.insert(rule);
  return out;
}

// The whole standard output must be one JSON document: parse throws on other text, which fails the
// calling test. The exit status is stored before parsing.
nlohmann::json validateJson(const std::string &args, int *exit = nullptr) {
  const zq::test::CommandResult o = zqhost("validate --json " + args);
  if (exit) *exit = o.exit;
  return nlohmann::json::parse(o.output);
}

// Asks the program for its rules, so the tests follow the rule table and need no number kept by
// hand. The id is the text before the first blank; a line without a blank is taken whole.
std::vector<std::string> listedIds() {
  std::vector<std::string> ids;
  std::istringstream in(zqhost("validate --list").output);
  for (std::string line; std::getline(in, line);) ids.push_back(line.substr(0, line.find(' ')));
  return ids;
}

// One module built to break one rule, and how the report must say so.
struct BrokenCase {
  const char *fixture;
  const char *rule;     // the one rule meant to catch it
  const char *outcome;  // "fail", "crash" or "warn"
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in a
// failure, where it would otherwise print the struct's raw bytes.
void PrintTo(const BrokenCase &c, std::ostream *os) { *os << c.fixture << " -> " << c.rule; }

// Holds no state of its own; it gives the test below its parameter and the suite its name.
class BrokenFixture : public ::testing::TestWithParam<BrokenCase> {};

// Runs all rules on one fixture. Comparing whole sets catches two mistakes at once: the intended
// rule staying silent, and another rule firing on the same module.
TEST_P(BrokenFixture, IsCaughtByExactlyItsRule) {
  const BrokenCase &c = GetParam();
  // Neither of the two expected statuses, so a status that was never stored cannot pass for one.
  int exit = -1;
  const auto report = validateJson(fixture(c.fixture), &exit);
  const auto seen = outcomes(report);
  // "fail" and "crash" must both end with status 1, while "warn" leaves it at 0.
  EXPECT_EQ(exit, std::string(c.outcome) == "warn" ? 0 : 1) << "a warning alone fails nothing";
  EXPECT_EQ(flagged(seen), std::set<std::string>{c.rule});
  EXPECT_EQ(seen.at(c.rule), c.outcome);
  // A skipped rule has a result too, so the number must match even for vfix_unresolved, whose
  // expected failure is the loading itself.
  EXPECT_EQ(seen.size(), listedIds().size()) << "every other rule still ran";
}

// One fixture per rule, in the rule table's order.
const BrokenCase kBrokenCases[] = {
    {"vfix_unresolved", "module-loads", "fail"},
    {"vfix_record_hidden", "record-exported", "fail"},
    {"vfix_bad_sync", "record-sync-word", "fail"},
    {"vfix_record_version", "record-version", "fail"},
    {"vfix_system_version", "record-system-version", "warn"},
    {"vfix_no_server_table", "server-table-end", "fail"},
    {"vfix_entry_without_activation", "server-entries-complete", "fail"},
    {"vfix_unknown_class", "server-class-known", "fail"},
    {"vfix_duplicate_server", "server-no-duplicates", "fail"},
    {"vfix_lonely_interface", "interface-has-handler", "warn"},
    {"vfix_extra_export", "exports-only-record", "fail"},
    {"vfix_load_time_work", "no-load-time-work", "fail"},
    {"vfix_startup_fails", "startup-and-shutdown", "fail"},
    {"vfix_ignores_version", "activation-version", "fail"},
    {"vfix_interface_refuses", "activation-ready", "fail"},
    {"vfix_lookup_mode", "lookup-mode-zero", "fail"},
    {"vfix_missing_result", "activation-missing-result", "fail"},
    {"vfix_writes_on_missing", "activation-missing-record", "fail"},
    {"vfix_missing_reported_twice", "activation-missing-report", "fail"},
    {"vfix_missing_goes_on", "activation-missing-stops", "fail"},
    {"vfix_create_refuses", "instance-create", "warn"},
    {"vfix_crash_null_item", "create-without-item", "crash"},
    {"vfix_unprintable_description", "instance-describe", "fail"},
    {"vfix_copy_off_by_one", "instance-copy", "fail"},
    {"vfix_save_unbalanced", "save-balanced", "fail"},
    {"vfix_load_cuts_label", "save-load-round-trip", "fail"},
    {"vfix_load_past_end", "load-stays-in-data", "fail"},
    {"vfix_copy_follows_destroys", "lifecycle-orders", "fail"},
    {"vfix_evaluate_nan", "evaluate-sample", "fail"},
    {"vfix_crash_on_cut_label", "load-truncated", "crash"},
    {"vfix_crash_on_large_count", "load-random", "crash"},
    {"vfix_leaks_envelope", "objects-released", "fail"},
    {"vfix_misuse_loading_a_copy", "no-host-misuse", "fail"},
    {"vfix_event_after_free", "no-callback-after-destroy", "fail"},
};

// GoogleTest allows only letters, digits and underscores in these names, so they come from the
// fixture and not from the hyphenated rule id. Dropping the five characters of "vfix_" turns
// "vfix_bad_sync" into "bad_sync".
INSTANTIATE_TEST_SUITE_P(Validate, BrokenFixture, ::testing::ValuesIn(kBrokenCases),
                         [](const auto &info) { return std::string(info.param.fixture).substr(5); });

// Every rule of the table is proven by a fixture that only it catches.
TEST(Validate, EveryRuleHasItsBrokenFixture) {
  // The comparison works in both directions: a rule added to the program without a row in
  // kBrokenCases fails it, and so does a row whose rule is no longer listed.
  std::set<std::string> proven;
  for (const BrokenCase &c : kBrokenCases) proven.insert(c.rule);
  const std::vector<std::string> listed = listedIds();
  EXPECT_EQ(proven, std::set<std::string>(listed.begin(), listed.end()));
}

// The counterpart of the broken fixtures: a rule that fires on a correct module is caught here. A
// skip is not accepted either, so each rule must really have had something to check.
TEST(Validate, GoodFixturePassesEveryRule) {
  int exit = -1;
  const auto seen = outcomes(validateJson(fixture("vfix_good"), &exit));
  EXPECT_EQ(exit, 0);
  // Stops the test before the loop, which would otherwise pass without comparing anything if the
  // report were empty.
  ASSERT_EQ(seen.size(), listedIds().size());
  for (const auto &[rule, outcome] : seen) EXPECT_EQ(outcome, "pass") << rule;
}

TEST(Validate, TheThreeModulesPassEveryRule) {
  // All three go into one command, so the run also covers several modules in one report; each path
  // has its own quotes.
  const std::string modules = "'" + zq::test::pluginPath("blendrig").string() + "' '" +
                              zq::test::pluginPath("patternrig").string() + "' '" +
                              zq::test::pluginPath("soundrig").string() + "'";
  int exit = -1;
  const auto report = validateJson(modules, &exit);
  EXPECT_EQ(exit, 0);
  // Must be an assertion that stops the test: the loop indexes a const JSON array with [], which
  // does no range check.
  ASSERT_EQ(report.at("modules").size(), 3u);
  for (std::size_t m = 0; m < 3; ++m)
    for (const auto &r : report["modules"][m]["results"])
      EXPECT_EQ(r["outcome"], "pass") << report["modules"][m]["module"] << " " << r["rule"] << ": " << r["detail"];
}

TEST(Validate, JsonGivesEveryResultWithItsRuleAndCounts) {
  // One module that passes and one that fails, so the counts checked below have more than one
  // outcome to add up.
  const auto report = validateJson("--seed 7 " + fixture("vfix_good") + " " + fixture("vfix_leaks_envelope"));
  EXPECT_EQ(report.at("seed"), 7);
  EXPECT_EQ(report.at("inProcess"), false);
  EXPECT_GT(report.at("timeLimitSeconds").get<double>(), 0.0);
  ASSERT_EQ(report.at("modules").size(), 2u);
  // The full set of words an outcome may be; the counts are looked up under these same names.
  const std::set<std::string> outcomeNames = {"pass", "fail", "skip", "warn", "crash"};
  int total = 0;
  for (const auto &m : report["modules"]) {
    EXPECT_TRUE(m.at("module").is_string());
    std::vector<std::string> ids;
    // Counts the outcomes again from the results, to be held against the numbers the report gives.
    std::map<std::string, int> counted;
    for (const auto &r : m.at("results")) {
      ids.push_back(r.at("rule"));
      EXPECT_FALSE(r.at("description").get<std::string>().empty());
      EXPECT_TRUE(outcomeNames.contains(r.at("outcome")));
      EXPECT_TRUE(r.at("detail").is_string());
      EXPECT_GE(r.at("seconds").get<double>(), 0.0);
      ++counted[r["outcome"]];
    }
    EXPECT_EQ(ids, listedIds()) << "results in table order";
    // at() throws on a missing key while counted[name] gives 0 for an outcome not met, so the
    // report has to state its zeros, such as "crash": 0, and may not leave them out.
    for (const auto &name : outcomeNames) EXPECT_EQ(m.at("counts").at(name), counted[name]) << name;
    total += static_cast<int>(ids.size());
  }
  // The report's own counts cover both modules: summed over the five outcomes they must equal the
  // number of results in the two lists together.
  int summed = 0;
  for (const auto &name : outcomeNames) summed += report.at("counts").at(name).get<int>();
  EXPECT_EQ(summed, total);
  EXPECT_EQ(report["counts"]["fail"], 1) << "the leak, once";
}

TEST(Validate, ListGivesUniqueKebabCaseIdsWithDescriptions) {
  // Words of small letters and digits joined by single hyphens: "load-random" matches, while
  // "load--random", "-load" and "Load" do not. regex_match tests the whole id, so no anchors are
  // needed.
  const std::regex kebab("[a-z0-9]+(-[a-z0-9]+)*");
  std::istringstream in(zqhost("validate --list").output);
  std::set<std::string> ids;
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const std::string id = line.substr(0, line.find(' '));
    EXPECT_TRUE(std::regex_match(id, kebab)) << id;
    // insert() gives false in second when the id is already in the set.
    EXPECT_TRUE(ids.insert(id).second) << id << " listed twice";
    // Looks for a character other than a blank after the id; a line holding an id and trailing
    // blanks has no description.
    EXPECT_NE(line.find_first_not_of(' ', id.size()), std::string::npos) << id << " has no description";
  }
  // A lower bound only, so that new rules do not break it; it also keeps an empty listing from
  // passing, since the loop would then check nothing.
  EXPECT_GE(lines, 20);
}

TEST(Validate, IncludeAndExcludeSelectRulesByPattern) {
  // The first pattern takes the six rules that begin with "activation-"; the second has no anchor
  // and drops the four with "missing" in their id, which leaves two. Rules not selected are absent
  // from the results, not reported as skipped.
  const auto seen = outcomes(validateJson("--include '^activation-' --exclude missing " + fixture("vfix_good")));
  std::set<std::string> rules;
  for (const auto &[rule, outcome] : seen) rules.insert(rule);
  EXPECT_EQ(rules, (std::set<std::string>{"activation-version", "activation-ready"}));
}

TEST(Validate, HangingCheckIsACrashAtTheTimeLimit) {
  // The limit of one second keeps the test short, since the hanging check uses it up in full.
  const auto report =
      validateJson("--include '^load-(random|truncated)$' --time-limit 1 " + fixture("vfix_hang_long_label"));
  const auto &results = report.at("modules").at(0).at("results");
  ASSERT_EQ(results.size(), 2u);
  // Results come in table order, where load-truncated stands before load-random, so fixed indexes
  // are enough.
  EXPECT_EQ(results[0]["rule"], "load-truncated");
  EXPECT_EQ(results[0]["outcome"], "pass") << "the check before the hang ran to its end";
  EXPECT_EQ(results[1]["rule"], "load-random");
  EXPECT_EQ(results[1]["outcome"], "crash");
  // A hang and a fatal signal share the outcome "crash"; only the detail tells them apart.
  EXPECT_NE(results[1]["detail"].get<std::string>().find("timed out"), std::string::npos) << results[1]["detail"];
}

TEST(Validate, CrashNamesTheSignal) {
  // Under AddressSanitizer the signal is left to kill the check, as it does in any other
  // build, whatever ASAN_OPTIONS the test was started with.
  const char *given = std::getenv("ASAN_OPTIONS");
  // Copied into a string, because the pointer from getenv may no longer be valid after the setenv
  // below.
  const std::optional<std::string> before = given ? std::optional<std::string>(given) : std::nullopt;
  // Set in this process for the started zqhost to inherit. The last argument replaces a value that
  // is already there.
  setenv("ASAN_OPTIONS", "handle_segv=0", 1);
  const auto report = validateJson("--include '^create-without-item$' " + fixture("vfix_crash_null_item"));
  // A variable that was not set before is removed again and not left empty, so the tests that
  // follow start zqhost with the environment this program was given.
  if (before)
    setenv("ASAN_OPTIONS", before->c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  const auto &r = report.at("modules").at(0).at("results").at(0);
  EXPECT_EQ(r["outcome"], "crash");
  EXPECT_NE(r["detail"].get<std::string>().find("signal"), std::string::npos) << r["detail"];
}

TEST(Validate, InProcessGivesTheSameOutcomes) {
  // This fixture gives a failure among its outcomes, so agreement between the two runs says more
  // than two reports of nothing but passes would.
  const std::string module = fixture("vfix_leaks_envelope");
  const auto isolated = validateJson(module);
  const auto inProcess = validateJson("--in-process " + module);
  EXPECT_EQ(inProcess.at("inProcess"), true);
  // Only the outcomes are compared; details and times may differ between the two ways of running.
  EXPECT_EQ(outcomes(inProcess), outcomes(isolated));
}

TEST(Validate, SameSeedSameRandomCases) {
  // The good fixture passes with any seed that works, so the outcome would prove nothing here; the
  // detail text is what must repeat.
  const std::string args = "--include '^load-random$' --seed 42 " + fixture("vfix_good");
  const auto a = validateJson(args), b = validateJson(args);
  const auto &detail = a["modules"][0]["results"][0]["detail"];
  EXPECT_NE(detail.get<std::string>().find("seed 42"), std::string::npos) << detail;
  EXPECT_EQ(detail, b["modules"][0]["results"][0]["detail"]);
  // Run without --json this time, since the hint for repeating the run is looked for in the
  // printed table.
  EXPECT_NE(zqhost("validate --include '^load-random$' --seed 42 " + fixture("vfix_good")).output.find("--seed 42"),
            std::string::npos)
      << "the table says how to repeat the run";
}

// What follows "validate" on the command line, and the exit status it must give.
struct UsageCase {
  const char *args;
  int exit;
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << "validate " << c.args; }

class ValidateUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ValidateUsage, ExitCode) { EXPECT_EQ(zqhost(std::string("validate ") + GetParam().args).exit, GetParam().exit); }

// Status 2 is for a command that cannot be carried out: no module, a pattern that is not a valid
// expression, or one that selects no rule. A proper command whose module is absent ends with 1.
INSTANTIATE_TEST_SUITE_P(Validate, ValidateUsage,
                         ::testing::Values(UsageCase{"", 2}, UsageCase{"--include '(' x.so", 2},
                                           UsageCase{"--include nothing-matches-this x.so", 2}, UsageCase{"--list", 0},
                                           UsageCase{"/no/such/module.so", 1}));

// A module file that is not there is said once, not as a failed load with every other
// rule skipped; the modules that are there are still checked.
TEST(Validate, AMissingModuleFileIsSaidOnce) {
  // These runs call runCommand directly, because zqhost() above keeps standard output alone and
  // the message is looked for in the default streams.
  const std::string zq = ZQ_ZQHOST;
  const auto alone = zq::test::runCommand(zq + " validate /no/such/module.so");
  EXPECT_EQ(alone.exit, 1);
  // Compared whole, so a table or summary printed after the message would fail this.
  EXPECT_EQ(alone.output, "zqhost validate: /no/such/module.so: no such file\n");
  const auto beside =
      zq::test::runCommand(zq + " validate --include '^module-loads$' /no/such/module.so " + fixture("vfix_good"));
  // The good module passes, yet the absent one still decides the exit status.
  EXPECT_EQ(beside.exit, 1) << beside.output;
  EXPECT_NE(beside.output.find("zqhost validate: /no/such/module.so: no such file\n"), std::string::npos)
      << beside.output;
  EXPECT_NE(beside.output.find("pass   module-loads"), std::string::npos) << beside.output;
  // The search starts at "no such file", which follows the path in the message, so it finds only a
  // second mention. Without that message it would find nothing and pass, which is why the message
  // itself is checked first.
  EXPECT_EQ(beside.output.find("/no/such/module.so", beside.output.find("no such file")), std::string::npos)
      << "said once: " << beside.output;
}

}  // namespace

namespace {

// What the compiler and the sanitizers add to every library is not the module's work.
struct ToolchainCase {
  // The symbol's name as it stands in the module file.
  const char *name;
  bool constructor;  // taken for the toolchain's constructor
  bool symbol;       // taken for the toolchain's exported symbol
};

class ToolchainNames : public ::testing::TestWithParam<ToolchainCase> {};

// Both questions are put to each name, so a name accepted as a constructor must also be refused as
// an exported symbol, and the other way round.
TEST_P(ToolchainNames, AreToldFromTheModules) {
  EXPECT_EQ(zq::validate::toolchainConstructor(GetParam().name), GetParam().constructor);
  EXPECT_EQ(zq::validate::toolchainSymbol(GetParam().name), GetParam().symbol);
}

// The number decides among the constructors: 00099 and 00100 are taken for the toolchain's, while
// 65535 and a name without a number stay the module's. Likewise "_mod_descrip" counts as the
// toolchain's only behind its "__odr_asan." prefix.
INSTANTIATE_TEST_SUITE_P(Validate, ToolchainNames,
                         ::testing::Values(ToolchainCase{"_sub_I_00099_1", true, false},
                                           ToolchainCase{"_GLOBAL__sub_I_00100_0_mixer.cpp", true, false},
                                           ToolchainCase{"_GLOBAL__sub_I_65535_0_mixer.cpp", false, false},
                                           ToolchainCase{"_GLOBAL__sub_I_mixer.cpp", false, false},
                                           ToolchainCase{"AtOpen", false, false},
                                           ToolchainCase{"__odr_asan._mod_descrip", false, true},
                                           ToolchainCase{"__asan_report_load8", false, true},
                                           ToolchainCase{"_mod_descrip", false, false},
                                           ToolchainCase{"fixture_helper", false, false}));

}  // namespace
