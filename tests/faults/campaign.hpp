// A fault campaign: a piece of work is run once without faults to count the allocations
// it makes, then once per allocation with that one failing. The counts of paths run are
// kept per campaign and printed at the end of the test program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace zq::faults {

// Paths run, by campaign name ("BlendRig create: toolkit heap", ...).
std::map<std::string, std::uint64_t> &pathsRun();

// Runs `work(n)` for n = 1 .. count, each under SCOPED_TRACE, and adds count to the
// campaign's paths. `count` comes from a run without faults.
void runEach(const std::string &campaign, std::uint64_t count, const std::function<void(std::uint64_t)> &work);

}  // namespace zq::faults
