// The results as a person reads them and as a machine does.
#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "zqvalidate/runner.hpp"

namespace zq::validate {

namespace {

// The order in which counts are printed. An outcome missing here would still be tallied by count()
// but never shown.
constexpr std::array kOutcomes = {Outcome::Pass, Outcome::Fail, Outcome::Skip, Outcome::Warn, Outcome::Crash};

std::array<int, 5> count(const std::vector<RuleResult> &results) {
  std::array<int, 5> n{};
  // The outcome itself is the index, so the values of Outcome must stay within 0 to 4. A further
  // outcome needs a larger array here and in the functions that take the counts.
  for (const auto &r : results) ++n[static_cast<std::size_t>(r.result.outcome)];
  return n;
}

std::string countText(const std::array<int, 5> &n) {
  std::string s;
  for (Outcome o : kOutcomes) {
    if (!s.empty()) s += ", ";
    s += std::to_string(n[static_cast<std::size_t>(o)]) + " " + std::string(toString(o));
  }
  return s;
}

nlohmann::json countJson(const std::array<int, 5> &n) {
  nlohmann::json j = nlohmann::json::object();
  for (Outcome o : kOutcomes) j[std::string(toString(o))] = n[static_cast<std::size_t>(o)];
  return j;
}

}  // namespace

std::string tableText(const std::vector<ModuleReport> &reports, const RunOptions &options) {
  // Measured over all modules, not one at a time, so the details line up through the whole text.
  std::size_t width = 0;
  for (const auto &m : reports)
    for (const auto &r : m.results) width = std::max(width, r.rule->id.size());
  std::string out;
  std::array<int, 5> total{};
  for (const auto &m : reports) {
    out += m.module.string() + "\n";
    for (const auto &r : m.results) {
      char head[160];
      // Five columns fit the longest outcome word, "crash". Whatever exceeds 159 characters is cut
      // off, which is why the detail, of any length, is appended to the string afterwards.
      std::snprintf(head, sizeof head, "  %-5s  %-*s", std::string(toString(r.result.outcome)).c_str(),
                    static_cast<int>(width), std::string(r.rule->id).c_str());
      std::string line = head;
      if (!r.result.detail.empty()) line += "  " + r.result.detail;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    const auto n = count(m.results);
    for (std::size_t i = 0; i < n.size(); ++i) total[i] += n[i];
    out += "  " + countText(n) + "\n";
  }
  // A single module's own count line already is the total, so the sum is printed only for two or
  // more.
  if (reports.size() > 1) out += "all modules: " + countText(total) + "\n";
  out += "seed " + std::to_string(options.seed) + (options.inProcess ? ", in one process" : "") +
         " (repeat with --seed " + std::to_string(options.seed) + ")\n";
  return out;
}

nlohmann::json toJson(const std::vector<ModuleReport> &reports, const RunOptions &options) {
  nlohmann::json modules = nlohmann::json::array();
  std::vector<RuleResult> all;
  for (const auto &m : reports) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto &r : m.results) {
      results.push_back({{"rule", std::string(r.rule->id)},
                         {"description", std::string(r.rule->description)},
                         {"outcome", std::string(toString(r.result.outcome))},
                         {"detail", r.result.detail},
                         {"seconds", r.seconds}});
      // Kept as a copy because count() takes a flat list of results; the totals at the end are
      // made from it.
      all.push_back(r);
    }
    modules.push_back(
        {{"module", m.module.string()}, {"results", std::move(results)}, {"counts", countJson(count(m.results))}});
  }
  // The time limit is written as 0 for a run in one process, whatever the options hold.
  return {{"seed", options.seed},
          {"timeLimitSeconds", options.inProcess ? 0.0 : std::chrono::duration<double>(options.timeLimit).count()},
          {"inProcess", options.inProcess},
          {"modules", std::move(modules)},
          {"counts", countJson(count(all))}};
}

}  // namespace zq::validate
