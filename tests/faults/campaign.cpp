/*
 * Runs a numbered piece of work once per fault path, tallies the paths per campaign name in one
 * shared map, and prints the tallies with their sum after the last test.
 */
#include "campaign.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace zq::faults {

std::map<std::string, std::uint64_t> &pathsRun() {
  static std::map<std::string, std::uint64_t> paths;
  return paths;
}

void runEach(const std::string &campaign, std::uint64_t count, const std::function<void(std::uint64_t)> &work) {
  for (std::uint64_t n = 1; n <= count; ++n) {
    SCOPED_TRACE(campaign + ", path " + std::to_string(n) + " of " + std::to_string(count));
    work(n);
    // A fatal assertion inside the work returns from the work alone, so its path is still counted
    // and the loop goes on.
    pathsRun()[campaign] += 1;
  }
}

namespace {

// Prints the counts when the program's tests are done.
class PrintPaths : public ::testing::Environment {
 public:
  void TearDown() override {
    std::uint64_t total = 0;
    for (const auto &[name, n] : pathsRun()) {
      std::printf("fault paths run: %-58s %llu\n", name.c_str(), static_cast<unsigned long long>(n));
      total += n;
    }
    std::printf("fault paths run: %-58s %llu\n", "all", static_cast<unsigned long long>(total));
  }
};

// googletest owns and deletes the environment; this initializer registers it before the tests
// start.
const auto *const kPrinter = ::testing::AddGlobalTestEnvironment(new PrintPaths);

}  // namespace
}  // namespace zq::faults
