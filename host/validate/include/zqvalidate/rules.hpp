// The conformance rules of `zqhost validate`: one rule, one check. Each rule has a stable
// kebab-case id, a one-line description and a check that looks at one module file and
// gives one of five outcomes. Every rule is registered in the one table rules() gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zq::validate {

enum class Outcome {
  Pass,
  Fail,
  Skip,   // a precondition is not met (e.g. the module has no handler server)
  Warn,   // allowed, but a host or a user may trip over it
  Crash,  // the check died (a signal, an early exit) or ran out of time
};

std::string_view toString(Outcome outcome);

struct CheckResult {
  Outcome outcome = Outcome::Pass;
  std::string detail;  // one line: what was seen; empty for a plain pass

  static CheckResult pass(std::string detail = {}) { return {Outcome::Pass, std::move(detail)}; }
  static CheckResult fail(std::string detail) { return {Outcome::Fail, std::move(detail)}; }
  static CheckResult skip(std::string detail) { return {Outcome::Skip, std::move(detail)}; }
  static CheckResult warn(std::string detail) { return {Outcome::Warn, std::move(detail)}; }
};

// What a check is given.
struct CheckContext {
  std::filesystem::path module;
  // The seed of everything random in the check: the same seed gives the same data.
  std::uint64_t seed = 1;
};

using CheckFunction = CheckResult (*)(const CheckContext &);

struct Rule {
  std::string_view id;
  std::string_view description;
  CheckFunction check;
};

// Every rule, in the order they run and are listed.
std::span<const Rule> rules();

}  // namespace zq::validate
